// The object of class ui.ComboBox (a counted reference to a ComboBox node) is
// declared with the other ui classes; findComboBox is defined beside the forms.
#pragma once

#include "uiClasses.h"
