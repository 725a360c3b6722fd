// Helpers shared by the window, form, display and edit sources.
#pragma once

#include <string>

#include "myWindow.h"

namespace winternal {

constexpr int kErrorClass = 4;

// STATUS, then the error through the exception entry when non-zero.
void raise(int r);
// Sends pending changes at once in text mode.
void refreshConsole();
int getI(DomNode* n, MyString* a, int def);
void dropForms(Window* w, Form* keep, int overlap, int line);
void dropForms(Window* w, Form* keep, int overlap, int line, int height);
// A Form record holding the node (reference count 1, held by the caller).
Form* newForm(MyString* name, DomNode* node);
void forgetFormFiles();
// The values' display texts joined (DISPLAY's concatenation).
std::string joinValues(fieldlist* values, bool* lastIsNullString);

}  // namespace winternal

// Window creation, its OPEN WINDOW attribute list and its geometry, apart.
extern "C" {
Window* winternal_createWindow(MyString* name);
void winternal_applyWindowAttributes(Window* w, fieldlist* attributes);
void winternal_applyGeometry(Window* w, int line, int column, int height, int width);
}
