// The driver layer: start and clean-up of the user-interface tree, the
// refresh that hands the tree's changes to the current driver in one batch,
// and the event wait with the handling every dialog shares.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Gui.h"
#include "GuiDriver.h"
#include "GuiLayer.h"
#include "myWindow.h"
#include "RemoteUi.h"
#include "myConfig.h"
#include "myDate.h"
#include "myKeyLabel.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myRuntime.h"
#include "myUsing.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "aui.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "vm_builtins.h"
#include "vm_interp.h"
#include "vm_pending.h"
#include "vm_prof.h"

// Joins the shared interface tree to one driver, console or remote, chosen at start from the
// environment. Changes gather in the tree as node states and attribute marks until ui_update hands
// them over as removals, then additions, then updates. gui_waitForEvent refreshes when needed,
// takes one event from the driver, runs the shared handling and returns the event to its caller.
// Gui_init has to build the document before a wait can work, and ui_init and ui_cleanup fix the
// order in which the neighbouring layers start and stop.
#define GUI_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("Gui", __LINE__, "%s", #cond))

extern "C" {

GuiDriver* guiDriver = nullptr;
// 0 selects the console driver and other values the remote one; Gui_init accepts -1 to 2 and falls
// back to 1 when QBXGUI is not set.
int32_t ui_type = 0;
// Result of the last refresh made by gui_waitForEvent, or -6313 once the front end has sent a
// destroy event. Non-zero also keeps stoppedNotification from showing its box.
int32_t ui_status = 0;
int32_t ui_isWindowMode = 0;
int32_t ui_tradidional = 0;
int32_t ui_lastUpdateTime = 0;
int32_t ui_screenWidth = 80;
int32_t ui_screenHeight = 25;
int32_t lastEventIsMessage = 0;
MyString* ui_media = nullptr;

}  // extern "C"

namespace {

bool g_initialised = false;
// Set when a wait returned no event. With a remote driver the next wait then goes without another
// refresh; the next event clears it.
bool g_lastWaitEmpty = false;
// The console driver is installed when the program first needs the user
// interface, so that a program that never shows anything never opens the terminal.
bool g_consolePending = false;
// Not cleared by Gui_cleanup, so the stop message is attempted at most once per process, even
// across a reset.
bool g_stopShown = false;
// The function bound by qbx_bind (one parameter, no result), or none.
std::string g_boundFunction;

// Installs the pending console driver on first use. The result is still null when no driver is set
// and either nothing is pending or there is no document, so callers check it.
GuiDriver* currentDriver() {
  if (!guiDriver && g_consolePending && ui_document) {
    g_consolePending = false;
    guiDriver = consoleUi_getDriver(ui_document);
  }
  return guiDriver;
}

bool remoteDriver() { return ui_type != 0; }

void setRootS(MyString* name, const char* text) { mydom_setAttr(ui_document->root, name, mystr_create(text)); }

void setRootChar(MyString* name, int c) {
  char t[2] = {static_cast<char>(c), 0};
  setRootS(name, t);
}

// Reads the inherited _QBX_PPID before overwriting it with this process's own id, so that programs
// started from here see this one as their parent. Host "alpha" and pid 4711 give "alpha:4711"; if
// the host name cannot be read the id is ":4711".
void processIdentity() {
  DomNode* root = ui_document->root;
  const char* ppid = std::getenv("_QBX_PPID");
  if (ppid && *ppid) setRootS(A_procIdParent, ppid);
  const char* wppid = std::getenv("_QBX_WPPID");
  if (wppid && *wppid) setRootS(A_procIdWaiting, wppid);
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  host[sizeof host - 1] = 0;
  std::string id = std::string(host) + ":" + std::to_string(getpid());
  mydom_setAttr(root, A_procId, mystr_create(id.c_str()));
  setenv("_QBX_PPID", id.c_str(), 1);
}

// Skipped by both walks: runtime-side types, excluded nodes, and value lists
// below a hidden node (sent once visible again).
bool walkSkips(DomNode* n) {
  NodeDef* d = gui_nodeDef(n);
  if (!d || (d->flags & AUI_NODE_RUNTIME)) return true;
  if (gui_nodeFlags(n) & GUI_NODE_EXCLUDED) return true;
  return n->tagName == N_ValueList && gui_nodeIsHidden(n);
}

// After a subtree was sent: clean, marks cleared, except value lists below a
// hidden node, which keep theirs.
void resetSent(DomNode* n) {
  if (n->tagName == N_ValueList && gui_nodeIsHidden(n)) return;
  gui_setNodeState(n, GUI_STATE_CLEAN);
  for (DomAttribute* a = n->firstAttr; a; a = a->next) gui_setAttrMark(a, 0);
  for (DomNode* c = n->firstChild; c; c = c->next) resetSent(c);
}

// A new node goes out whole through one nodeAdded call, so the walk does not descend into it;
// resetSent then cleans the subtree so updateWalk will not send it again. A changed node is only
// searched for new ones and keeps its state, which updateWalk needs to find it.
void addWalk(DomNode* n) {
  if (walkSkips(n)) return;
  int state = gui_nodeState(n);
  if (state == GUI_STATE_NEW) {
    gui_decorateNewNodes(n);
    guiDriver->nodeAdded(n);
    resetSent(n);
  } else if (state == GUI_STATE_CHANGED) {
    for (DomNode* c = n->firstChild; c; c = c->next)
      if (gui_nodeState(c) != GUI_STATE_CLEAN) addWalk(c);
  }
}

// However many attributes changed, the driver gets one nodeUpdated call. The marks are cleared
// only afterwards, so they can still be read during that call.
void ownUpdate(DomNode* n) {
  bool changed = false;
  for (DomAttribute* a = n->firstAttr; a && !changed; a = a->next) changed = gui_attrMark(a) == GUI_ATTR_CHANGED;
  if (changed) guiDriver->nodeUpdated(n);
  for (DomAttribute* a = n->firstAttr; a; a = a->next) gui_setAttrMark(a, 0);
}

// Skipped nodes are left before their state is touched, so a value list under a hidden node stays
// changed for a later refresh. The root's own attributes go last, after everything below it.
void updateWalk(DomNode* n, bool top) {
  if (gui_nodeState(n) != GUI_STATE_CHANGED || walkSkips(n)) return;
  gui_setNodeState(n, GUI_STATE_CLEAN);
  if (!top) ownUpdate(n);
  for (DomNode* c = n->firstChild; c; c = c->next)
    if (gui_nodeState(c) != GUI_STATE_CLEAN) updateWalk(c, false);
  if (top) ownUpdate(n);
}

void releaseCurrentEvent() {
  if (guiDriver && guiDriver->currentEvent) {
    mydom_nodeRelease(guiDriver->currentEvent);
    guiDriver->currentEvent = nullptr;
  }
}

void logEvent(DomNode* e) {
  std::fprintf(stderr, "\n++++++++++++++++++++\n");
  std::fprintf(stderr, "Gui::waitForEvent: %s\n", e->tagName->chars);
  for (DomAttribute* a = e->firstAttr; a; a = a->next)
    std::fprintf(stderr, "+  attribute: %s='%s'\n", a->name->chars, a->value ? a->value->chars : "");
}

bool isArrayNode(DomNode* n) { return n->tagName == N_Table || n->tagName == N_Matrix || n->tagName == N_ScrollGrid; }

// A missing exec attribute means there is nothing to start here, and the event still reaches the
// dialog. A missing waiting attribute counts as 0, so qbxRun then gets 1 as its second argument.
void handleAction(DomNode* e) {
  DomNode* node = getReferencedNode(e, A_idRef);
  if (!node) return;
  MyString* exec = mydom_getAttr(node, A_exec);
  if (!exec) return;
  int waiting = mydom_getAttrIDef(node, A_waiting, 0);
  if (qbxLogEvents) std::fprintf(stderr, "+ StartMenu exec='%s' waiting='%d'\n", exec->chars, waiting);
  qbxRun(exec->chars, waiting == 0);
}

void handleConfigure(DomNode* e) {
  DomNode* node = getReferencedNode(e, A_idRef);
  if (!node) return;
  // For array nodes only the two sizes are taken from the event; the return below skips tabIndex,
  // hidden and media.
  if (isArrayNode(node)) {
    int bufferSize = mydom_getAttrIDef(e, A_bufferSize, 0);
    int pageSize = mydom_getAttrIDef(e, A_pageSize, 0);
    // The front end's figure is input from outside: it is capped so that a
    // wrong value cannot make the runtime build millions of nodes.
    if (bufferSize > GUI_MAX_BUFFERSIZE) bufferSize = GUI_MAX_BUFFERSIZE;
    if (bufferSize > 0) gui_createValueNodes(node, bufferSize, pageSize);
    if (pageSize > 0) {
      // Table and ScrollGrid pass by their tag alone, so this check in effect concerns a Matrix,
      // which must be an array to take a page size.
      if (node->tagName != N_Table && node->tagName != N_ScrollGrid && !gui_nodeIsArray(node))
        msgInternalError("Gui", __LINE__, "%s", "gui_nodeIsArray(n)");
      mydom_setAttrI(node, A_pageSize, pageSize);
    }
    return;
  }
  if (MyString* tab = mydom_getAttr(e, A_tabIndex)) {
    int t = std::atoi(tab->chars);
    if (qbxLogEvents) std::fprintf(stderr, "++ tabIndex=%d\n", t);
    mydom_setAttrI(node, A_tabIndex, t);
  }
  if (MyString* hidden = mydom_getAttr(e, A_hidden)) {
    int h = std::atoi(hidden->chars);
    if (qbxLogEvents) std::fprintf(stderr, "++ hidden=%d\n", h);
    gui_nodeSetHidden(node, 2, h);
  }
  // Id 0 is the UserInterface root, so only a configure event for the whole interface changes the
  // medium.
  if (gui_nodeId(node) == 0) {
    if (MyString* media = mydom_getAttr(e, A_media)) {
      s_ass(&ui_media, media);
      mydom_setAttr(node, A_media, media);
      gui_applyMediaAttributes();
    }
  }
}

// Reduces the different interrupt keys to qbx_intflag and the single name KEY_interrupt, so later
// code has one name to test.
void handleKey(DomNode* e) {
  MyString* name = mydom_getAttr(e, A_keyName);
  GUI_ASSERT(name != NULL);
  if (std::strcmp(name->chars, "KEY_interrupt") == 0) {
    qbx_intflag = 1;
  } else if (qbxKeyNumber(name->chars) == QBXKEY_INTERRUPT) {
    // The console names key 2011 "interrupt": the same key under either name.
    qbx_intflag = 1;
    mydom_setAttr(e, A_keyName, mystr_create("KEY_interrupt"));
  } else if (qbxKeyNumber(name->chars) == dialog_cancelKey) {
    qbx_intflag = 1;
    mydom_setAttr(e, A_keyName, mystr_create("KEY_interrupt"));
  }
  DomNode* node = mydom_getAttr(e, A_idRef) ? getReferencedNode(e, A_idRef) : nullptr;
  // Only a direct child of a Canvas counts as a clicked item. Any other key writes 0, so an
  // earlier click does not linger on the root.
  int clicked = node && node->parent && node->parent->tagName == N_Canvas ? gui_nodeId(node) : 0;
  mydom_setAttrI(ui_document->root, A_clickedCanvasItemId, clicked);
}

[[noreturn]] void handleDestroy(DomNode* e) {
  // Set before the error is raised, because msgError1 must not return and stoppedNotification
  // tests this status to avoid opening a box on a front end that is gone.
  ui_status = -6313;
  const char* message = mydom_getAttrSS(e, "message");
  msgError1(-6313, message ? message : "");
}

}  // namespace

extern "C" {

void stoppedNotification(const char* message) {
  if (g_stopShown || ui_status != 0 || !guiDriver || !guiDriver->name) return;
  // Set before any module code runs, so an error raised while showing the box cannot start a
  // second one.
  g_stopShown = true;
  // The program is stopping with its own error already printed: a missing
  // message-box module adds one line, never a second error stop.
  char path[4096];
  if (!vm_moduleByName("qbxdialog") && !vm_searchModule("qbxdialog", path, sizeof path)) {
    std::fputs("The error cannot be shown on the front end: the library module 'qbxdialog' is not on the "
               "module path.\n", stderr);
    return;
  }
  Module* dialogs = vm_moduleForName("qbxdialog");
  dialogs->flags |= QBX_MODULE_VM;  // the debugger does not step into it
  window_openDummy();
  QbxFunction* f = qbxModule_lookupFunction(dialogs, "qbx_winMessage");
  GUI_ASSERT(f != NULL);
  GUI_ASSERT(f->nPar == 3 && f->nRet == 0);
  qbx_pushStr("ERROR");
  qbx_pushStr(message ? message : "");
  qbx_pushStr("");
  qbxFunction_invoke(f, 3);
}

// Does nothing when already initialised. The document comes first because the root attributes, the
// resource files and the remote driver all need it; the console driver is only noted as pending.
void Gui_init(void) {
  if (g_initialised) return;
  g_initialised = true;
  ui_isWindowMode = 0;
  const char* gui = std::getenv("QBXGUI");
  if (gui) {
    // Text that is not a number, the empty string included, reads as 0 and so selects the console.
    ui_type = std::atoi(gui);
    if (ui_type < -1 || ui_type > 2) msgError(-6312);
  } else {
    ui_type = 1;
  }
  DomNode* root = gui_openDocument()->root;
  const char* program = runtime_programName ? runtime_programName->chars : "";
  setRootS(A_name, program);
  setRootS(A_text, program);
  mydom_setAttrI(root, A_charLengthSemantics, QBX_LOGICAL_CHARS > 1 ? 1 : 0);
  processIdentity();
  setRootS(A_dbDate, getDbDate());
  setRootS(A_dbCentury, getDbCentury());
  setRootChar(A_decimalSeparator, getDecimalPoint());
  setRootChar(A_thousandsSeparator, getThousandsSep());
  MyString* base = mystr_create("default");
  gui_loadResource(root, base, ".4st", N_StyleList);
  gui_loadResource(root, base, ".4ad", N_ActionDefaultList);
  // Marking the root new makes the first refresh send the whole tree as one addition.
  gui_setNodeState(root, GUI_STATE_NEW);
  if (ui_type == 0)
    g_consolePending = true;
  else
    guiDriver = remoteUi_getDriver(ui_document);
  if (const char* mode = config_getValue("gui.uiMode")) {
    setRootS(A_uiMode, mode);
    ui_tradidional = remoteDriver() && std::strcmp(mode, "traditional") == 0 ? 1 : 0;
  }
  if (remoteDriver()) qbx_stoppedNotification = stoppedNotification;
}

void Gui_cleanup(void) {
  if (!g_initialised) return;
  // The driver is told to exit while the root still exists; the held event and the driver's
  // document reference are released after that, and ui_document last.
  if (guiDriver && ui_document) guiDriver->exit(ui_document->root, 0);
  if (GuiDriver* d = guiDriver) {
    s_free(&d->name);
    s_free(&d->version);
    releaseCurrentEvent();
    if (d->document) {
      DomDocument* doc = d->document;
      d->document = nullptr;
      mydom_docRelease(doc);
    }
  }
  gui_closeDocument();
  g_initialised = false;
  g_lastWaitEmpty = false;
  g_consolePending = false;
}

void Gui_reset(void) {
  Gui_cleanup();
  Gui_init();
}

// Returns the driver's endRefresh result, or 0 when there is no document or nothing to send after
// a message event. addWalk must run before updateWalk, which looks only at nodes in the changed
// state and relies on new ones having been sent.
int ui_update(void) {
  if (!ui_document) return 0;
  DomNode* root = ui_document->root;
  if (lastEventIsMessage && gui_removalCount() == 0 && gui_nodeState(root) == GUI_STATE_CLEAN) return 0;
  currentDriver();
  GUI_ASSERT(guiDriver != NULL);
  guiDriver->beginRefresh();
  for (int i = 0; i < gui_removalCount(); i++) guiDriver->nodeRemoved(gui_removalAt(i));
  gui_clearRemovals();
  addWalk(root);
  updateWalk(root, true);
  ui_lastUpdateTime = static_cast<int32_t>(std::time(nullptr));
  return guiDriver->endRefresh();
}

// 0 is interactive, 1 processing and 2 childstart; other values are ignored.
void ui_setRuntimeStatus(int status) {
  static const char* const names[] = {"interactive", "processing", "childstart"};
  if (status < 0 || status > 2 || !ui_document || !ui_document->root) return;
  mydom_setAttr(ui_document->root, A_runtimeStatus, mystr_create(names[status]));
}

void ui_refresh(void) {
  if (!ui_document) return;
  // Tested before the status is written, since the status is itself a root attribute and would
  // give an idle tree something to send.
  if (gui_nodeState(ui_document->root) == GUI_STATE_CLEAN && gui_removalCount() == 0) return;
  ui_setRuntimeStatus(1);
  ui_update();
}

DomNode* gui_havePendingEvent(void) { return guiDriver ? guiDriver->pendingEvent() : nullptr; }

// The screen size is copied from the driver whatever connect returns; callers must look at the
// result.
int gui_connect(void) {
  if (!currentDriver()) msgInternalError("Gui", __LINE__, "%s", "guiDriver");
  int r = guiDriver->connect();
  ui_screenWidth = guiDriver->screenWidth;
  ui_screenHeight = guiDriver->screenHeight;
  return r;
}

// Null means a stop request, a failed refresh (see ui_status) or a wait without an event.
// Profiling is suspended for the wait, so each ordinary return after that point has to resume it.
DomNode* gui_waitForEvent(void) {
  currentDriver();
  GUI_ASSERT(guiDriver != NULL);
  if (vm_stopFlag) return nullptr;
  vm_profSuspend();
  ui_setRuntimeStatus(0);
  // An event already waiting is delivered without a refresh first.
  if (!guiDriver->pendingEvent() && !(g_lastWaitEmpty && remoteDriver())) {
    ui_status = ui_update();
    if (ui_status != 0) {
      vm_profResume();
      return nullptr;
    }
  }
  DomNode* e = guiDriver->waitForEvent();
  if (!e) {
    g_lastWaitEmpty = true;
    vm_profResume();
    return nullptr;
  }
  // The bound function runs before the shared handling, so it sees a key event under its first
  // name, before handleKey may rename it to KEY_interrupt.
  if (!g_boundFunction.empty() && guiDriver->currentEvent) {
    qbx_pushDomNodeP(guiDriver->currentEvent);
    qbx_call4gl(g_boundFunction.c_str(), 1);
  }
  MyString* tag = e->tagName;
  if (tag == N_ActionEvent) {
    handleAction(e);
  } else if (tag == N_ConfigureEvent) {
    handleConfigure(e);
  } else if (tag == N_KeyEvent) {
    handleKey(e);
  } else if (tag == N_DestroyEvent) {
    handleDestroy(e);
  }
  if (qbxLogEvents) logEvent(e);
  g_lastWaitEmpty = false;
  vm_profResume();
  return e;
}

}  // extern "C"

extern "C" {

// Type 1 is also the default without QBXGUI, so the type alone proves nothing: the variable must
// be non-empty or a connection must exist.
int gui_frontEndInUse(void) {
  if (ui_type != 1) return 0;
  const char* gui = std::getenv("QBXGUI");
  return (gui && *gui) || remoteUi_connected() ? 1 : 0;
}

int gui_qbx_getkey(void) {
  if (!currentDriver()) msgInternalError("Gui", __LINE__, "%s", "guiDriver");
  if (ui_type == 1) return 0;
  if (gui_connect() != 0) return 0;
  ui_update();
  // Asks the driver directly, bypassing gui_waitForEvent, so neither the bound function nor
  // handleKey runs and the interrupt flag has to be set below.
  DomNode* e = guiDriver->waitForEvent();
  if (!e || e->tagName != N_KeyEvent) return 0;
  MyString* name = mydom_getAttr(e, A_keyName);
  int key = qbxKeyNumber(name ? name->chars : "");
  if (key == 2011) qbx_intflag = 1;
  return key;
}

namespace {
// Connects first and reads the chosen driver field afterwards. On failure the connect result is
// returned and *out is left untouched.
int clientString(MyString** out, MyString* GuiDriver::*field) {
  int r = gui_connect();
  if (r != 0) return r;
  *out = guiDriver->*field;
  return 0;
}
}  // namespace

int gui_clientName(MyString** out) { return clientString(out, &GuiDriver::name); }
int gui_clientVersion(MyString** out) { return clientString(out, &GuiDriver::version); }
int gui_UCVersion(MyString** out) { return clientString(out, &GuiDriver::UCVersion); }
int gui_UCName(MyString** out) { return clientString(out, &GuiDriver::UCName); }

int qbx_bind(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* name = nullptr;
  qbx_popStr(&name);
  std::string n = name ? name : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  // The old binding goes first, so an empty or unknown name unbinds. Trailing blanks are already
  // cut: "onEvent  " is looked up as "onEvent".
  g_boundFunction.clear();
  if (!n.empty() && qbxFunction_lookupPR(n.c_str(), 1, 0)) g_boundFunction = n;
  return 0;
}

void ui_init(void) {
  aui_init();
  Gui_init();
  mydialog_init();
}

// Windows are cleaned up before the document under them is replaced; the aui layer stays up.
void ui_reset(void) {
  myWindow_cleanup();
  Gui_reset();
  mydialog_init();
}

// Takes the layers down in the reverse of ui_init's order.
void ui_cleanup(void) {
  mydialog_cleanup();
  myWindow_cleanup();
  Gui_cleanup();
  aui_cleanup();
}

void ui_exit(int status) {
  if (g_initialised && guiDriver && ui_document) guiDriver->exit(ui_document->root, status);
}

void ui_reloadActionDefaults(void) {
  if (ui_document) gui_loadResource(ui_document->root, mystr_create("default"), ".4ad", N_ActionDefaultList);
}

// Sends two refreshes so that the front end receives childstart and then processing; setting both
// before one refresh would deliver only the last. A failed first refresh ends it.
void ui_announceChildStart(void) {
  if (!guiDriver || !remoteUi_connected()) return;
  ui_setRuntimeStatus(2);
  if (ui_update() != 0) return;
  ui_setRuntimeStatus(1);
  ui_update();
}

// Tests guiDriver rather than calling currentDriver, so a refresh here never opens a console that
// is still pending.
void ui_refreshConsole(void) {
  if (ui_type == 0 && guiDriver && ui_document && ui_isWindowMode) ui_refresh();
}

void ui_setLineMode(void) {
  if (!guiDriver) return;
  ui_isWindowMode = 0;
  guiDriver->setLineMode(1);
}

}  // extern "C"
