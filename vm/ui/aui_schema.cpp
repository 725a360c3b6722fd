// The user-interface schema: the constant table of node types and the records
// built from it, the registration index and the interned names.
//
// Design. The table below is the protocol's vocabulary written once as data:
// one row per node type in registration order, with its base, the runtime-side
// mark, its own attributes ("name kind", "local" after a runtime-side one) and
// its allowed children. aui_init turns the rows into NodeDef and AttrDef
// records, interns the names of aui_names.h into their globals, then walks the
// types from the two roots (_om, UserInterface) through bases and allowed
// children: the walk files each type in a 193-slot index and interns its
// unique names. Children are not inherited; attributes are, along the base
// chain, and any name starting "wip." is valid on every type.
#include "aui.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "myHash.h"
#include "myLog.h"

namespace {

// Shorthand for the table. The mark belongs to the row that carries it and is not copied to bases
// or children: PhantomEdit is marked although its base Renderer is not, and Action stays unmarked
// because it is allowed under Dialog as well as under the marked DefaultActions.
constexpr uint8_t kRuntimeSide = AUI_NODE_RUNTIME;

// Rows refer to each other by name, so a row may mention one that stands further down. The lists
// are parsed literally: entries are parted by a comma and exactly one space, and an empty string
// means no entries.
struct SchemaRow {
  // The NodeDef keeps this very pointer, and the index uses it as the key; a string literal
  // outlives both. The spelling must be unique, since a search by name stops at the first match.
  const char* name;
  // Null ends the inheritance chain. Types such as PropertyDict or RowInfo have no base and so
  // lack even the tag attribute of Node.
  const char* base;
  // Holds the runtime-side mark or 0. The registered bit is added to the NodeDef later and does
  // not belong in the table.
  uint8_t flags;
  // The first space ends the name and the rest is the kind, so choices are joined by bars without
  // any ", " inside the brackets.
  const char* attributes;  // "name kind[ local], ..."
  // Must be written out in full even when the base has the same list. Group repeats the list of
  // Grid for this reason, and XEdit, whose list is empty, holds no Completer although its base
  // Edit does.
  const char* children;    // "Type, ..."
};

// clang-format off
const SchemaRow kSchema[] = {
    {"_om", "Node", 0,
     "",
     "ConfigureEvent, FunctionCallEvent, KeyEvent, ActionEvent, DestroyEvent, RowSelectionEvent, DragDropEvent, LogEvent"},
    {"Node", nullptr, 0,
     "name S, tag S, mediaAttribute S",
     ""},
    {"ConfigureEvent", "Event", 0,
     "value S, hidden I, rawValue S, pageSize I, bufferSize I, cursor I, cursor2 I, currentRow I, currentColumn I, tabIndex I, offset I, sortColumn I, sortType S, focus I, currentWindow I, expanded B, filter S, media (large|medium|small)",
     ""},
    {"Event", "Node", 0,
     "idRef I",
     ""},
    {"FunctionCallEvent", "Event", 0,
     "result I, returnCount I, errorMessage S",
     "FunctionCallReturn"},
    {"FunctionCallReturn", "Node", 0,
     "dataType S, isNull I, value S",
     ""},
    {"KeyEvent", "Event", 0,
     "keyName S",
     ""},
    {"ActionEvent", "Event", 0,
     "row I, keyName S",
     ""},
    {"DestroyEvent", "Event", 0,
     "status S, message S",
     ""},
    {"RowSelectionEvent", "Event", 0,
     "selectionMode (set|exset|unset), startIndex I, endIndex I",
     ""},
    {"DragDropEvent", "Event", 0,
     "dndEventType (dragStart|dragEnter|dragOver|drop|dragLeave|dragFinished|dragOperationChanged), dndMimeTypes S, dndBuffer S, dndOperation (copy|move|none), dndParentIdRef I",
     ""},
    {"LogEvent", "Node", 0,
     "data S",
     ""},
    {"UserInterface", "Node", 0,
     "text S, dbDate S, dbCentury S, decimalSeparator S, thousandsSeparator S, commentLine I, commentLineHidden I, currentWindow I, errorLine I, formLine I, height S, messageLine I, menuLine I, promptLine I, fieldOrder B, focus I, fieldSelection I, type S, container S, inputWrap B, runtimeStatus (interactive|processing|childstart), image S, procId S, procIdParent S, procIdWaiting S, uiMode (default|traditional), width S, clickedCanvasItemId I local, charLengthSemantics B, media (large|medium|small)",
     "StartMenu, ToolBar, TopMenu, StyleList, ActionDefaultList, Message, FunctionCall, Window, DragDropInfo, ImageFonts"},
    {"StartMenu", "Node", 0,
     "text S, fileName S local",
     "StartMenuGroup"},
    {"StartMenuGroup", "Node", 0,
     "disabled B, hidden I, image S, text S",
     "StartMenuCommand, StartMenuSeparator, StartMenuGroup"},
    {"StartMenuCommand", "Node", 0,
     "disabled B, comment S, exec S local, hidden I, image S, text S, waiting I local",
     ""},
    {"StartMenuSeparator", "Node", 0,
     "",
     ""},
    {"ToolBar", "Node", 0,
     "style S, fileName S local, buttonTextHidden B",
     "ToolBarItem, ToolBarAutoItems, ToolBarSeparator"},
    {"ToolBarItem", "Node", 0,
     "style S, hidden I, autohide B, image S, comment S, text S, actionActive I, actionIdRef I",
     ""},
    {"ToolBarAutoItems", "Node", 0,
     "style S, hidden I, content (actions|programs|windows)",
     ""},
    {"ToolBarSeparator", "Node", 0,
     "style S, hidden I",
     ""},
    {"TopMenu", "Node", 0,
     "style S, fileName S local",
     "TopMenuGroup"},
    {"TopMenuGroup", "Node", 0,
     "style S, hidden I, text S, comment S, image S",
     "TopMenuCommand, TopMenuAutoCommands, TopMenuGroup, TopMenuSeparator"},
    {"TopMenuCommand", "Node", 0,
     "style S, acceleratorName S, hidden I, autohide B, image S, comment S, text S, actionActive I, actionIdRef I",
     ""},
    {"TopMenuAutoCommands", "Node", 0,
     "style S, hidden I, content (actions|programs|windows)",
     ""},
    {"TopMenuSeparator", "Node", 0,
     "style S, hidden I",
     ""},
    {"StyleList", "Node", 0,
     "fileName S local",
     "Style"},
    {"Style", "Node", 0,
     "",
     "StyleAttribute"},
    {"StyleAttribute", "Node", 0,
     "value S",
     ""},
    {"ActionDefaultList", "Node", 0,
     "fileName S local",
     "ActionDefault"},
    {"ActionDefault", "Node", 0,
     "image S, text S, acceleratorName S, acceleratorName2 S, acceleratorName3 S, acceleratorName4 S, comment S, validate (no) local, defaultView (auto|yes|no), contextMenu (yes|no|auto)",
     ""},
    {"Message", "Node", 0,
     "posX I, posY I, width S, height S, gridWidth I, gridHeight I, color (black|red|green|yellow|blue|magenta|cyan|white), reverse B, underline B, blink B, bold B, dim B, isPassword B, text S, type S, count I, style S",
     ""},
    {"FunctionCall", "Node", 0,
     "isSystem B, moduleName S, paramCount I, returnCount I",
     "FunctionCallParameter"},
    {"FunctionCallParameter", "Node", 0,
     "dataType S, isNull I, value S",
     ""},
    {"Window", "Node", 0,
     "color (black|red|green|yellow|blue|magenta|cyan|white), reverse B, underline B, blink B, bold B, dim B, isPassword B, posX I, posY I, width S, height S, gridWidth I, gridHeight I, border B, commentLine I, commentLineHidden I, messageLine I, menuLine I, promptLine I, style S, text S, image S, errorLine I, formLine I, parent I, windowType (right|left|navigation|popup)",
     "Form, Menu, Dialog, Message"},
    {"Form", "Node", 0,
     "color (black|red|green|yellow|blue|magenta|cyan|white), reverse B, underline B, blink B, bold B, dim B, isPassword B, delimiters S, style S, windowStyle S, text S, image S, hidden I, version S, build S local, width S, height S, formLine I, sqlDbName S local, spacing (compact|normal), minWidth I, minHeight I, visibleId I, stretch (none|x|y|both)",
     "ActionDefaultList, TopMenu, ToolBar, Screen, Stack, HBox, VBox, Grid, Group, Folder, ScrollGrid, DefaultActions, RecordView, PhantomFormField"},
    {"Screen", "Layouter", 0,
     "",
     "Message, HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea, Rectangle, RipGraphic"},
    {"Layouter", "Control", 0,
     "",
     "Control, FormField, Matrix"},
    {"Control", "Node", 0,
     "posX I, posY I, width S, height S, gridWidth I, gridHeight I, hidden I, fontPitch (default|fixed|variable), sample S, style S, text S, comment S",
     ""},
    {"FormField", "Node", 0,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), screenRecord S, value S",
     "Label, Image, Edit, XEdit, ButtonEdit, TextEdit, DateEdit, CheckBox, ComboBox, RadioGroup, ProgressBar, RipBMP, RipBUTTON, RipCHECK, RipCOMBO, RipFIELD_BMP, RipLABEL, RipRADIO, Slider, SpinEdit, TimeEdit, DateTimeEdit, WebComponent, Config"},
    {"Label", "Renderer", 0,
     "format S",
     ""},
    {"Renderer", "Control", 0,
     "color (black|red|green|yellow|blue|magenta|cyan|white), reverse B, underline B, blink B, bold B, dim B, isPassword B, ttyAttr S local, colorCondition S local, justify (left|center|right), sizePolicy (initial|fixed|dynamic), stretch (none|x|y|both), stretchMin I, stretchMax I",
     ""},
    {"Image", "Renderer", 0,
     "autoScale B, image S, action S, actionActive I, actionIdRef I",
     ""},
    {"Edit", "Renderer", 0,
     "format S, picture S, shift (none|up|down), scroll B, verify B, autoNext B, maxLength I, program S, century S, keyboardHint (default|phone|email|url|none|text|search|decimal|numeric), placeholder S",
     "Completer"},
    {"Completer", "Node", 0,
     "size I",
     "Item"},
    {"Item", "Node", 0,
     "text S",
     ""},
    {"XEdit", "Edit", 0,
     "action S, actionActive I, actionIdRef I, actionImage S, actionText S",
     ""},
    {"ButtonEdit", "Edit", 0,
     "action S, actionActive I, actionIdRef I, image S, notEditable B",
     "Completer"},
    {"TextEdit", "Edit", 0,
     "compress B, wantTabs B, wantReturns B, scrollBars (none|vertical|horizontal|both), notEditable B",
     ""},
    {"DateEdit", "CommonEdit", 0,
     "",
     ""},
    {"CommonEdit", "Renderer", 0,
     "format S, picture S, scroll B, autoNext B, maxLength I, century S, keyboardHint (default|phone|email|url|none|text|search|decimal|numeric), placeholder S",
     ""},
    {"CheckBox", "Renderer", 0,
     "valueChecked S, valueUnchecked S",
     ""},
    {"ComboBox", "Renderer", 0,
     "autoNext B, initializer S local, scroll B, shift (none|up|down), queryEditable B, placeholder S",
     "Item"},
    {"RadioGroup", "Renderer", 0,
     "orientation (vertical|horizontal)",
     "Item"},
    {"ProgressBar", "Renderer", 0,
     "valueMin I, valueMax I",
     ""},
    {"RipBMP", "RipWidget", 0,
     "",
     ""},
    {"RipWidget", "Edit", 0,
     "config S, className S",
     ""},
    {"RipBUTTON", "RipWidget", 0,
     "",
     ""},
    {"RipCHECK", "RipWidget", 0,
     "",
     ""},
    {"RipCOMBO", "RipWidget", 0,
     "",
     ""},
    {"RipFIELD_BMP", "RipWidget", 0,
     "",
     ""},
    {"RipLABEL", "RipWidget", 0,
     "",
     ""},
    {"RipRADIO", "RipWidget", 0,
     "",
     ""},
    {"Slider", "Renderer", 0,
     "valueMin I, valueMax I, step I, orientation (vertical|horizontal)",
     ""},
    {"SpinEdit", "CommonEdit", 0,
     "step I, valueMin I, valueMax I",
     ""},
    {"TimeEdit", "CommonEdit", 0,
     "",
     ""},
    {"DateTimeEdit", "CommonEdit", 0,
     "",
     ""},
    {"WebComponent", "Renderer", 0,
     "scrollBars (none|vertical|horizontal|both), componentType S, componentFile S",
     "PropertyDict"},
    {"PropertyDict", nullptr, 0,
     "name S",
     "Property, PropertyDict, PropertyArray"},
    {"Property", nullptr, 0,
     "name S, value S",
     ""},
    {"PropertyArray", nullptr, 0,
     "name S",
     "PropertyDict, Property"},
    {"Config", "Node", kRuntimeSide,
     "",
     "Action"},
    {"Action", "Node", 0,
     "hidden I, helpNum I, active B, tabIndexRt I, image S, text S, acceleratorName S, acceleratorName2 S, acceleratorName3 S, acceleratorName4 S, comment S, validate (no) local, defaultView (auto|yes|no), contextMenu (yes|no|auto), context (dialog|subdialog|row|field)",
     ""},
    {"Matrix", "Node", 0,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), screenRecord S, bufferSize I, pageSize I, offset I, currentRow I, size I, columnCount I, stepX I, stepY I",
     "Label, Image, Edit, XEdit, ButtonEdit, TextEdit, DateEdit, CheckBox, ComboBox, RadioGroup, ProgressBar, RipBMP, RipBUTTON, RipCHECK, RipCOMBO, RipFIELD_BMP, RipLABEL, RipRADIO, Slider, SpinEdit, TimeEdit, DateTimeEdit, WebComponent, ValueList, Config"},
    {"ValueList", "Node", 0,
     "",
     "Value"},
    {"Value", "Node", 0,
     "color (black|red|green|yellow|blue|magenta|cyan|white), reverse B, underline B, blink B, bold B, dim B, isPassword B, value S, image S",
     ""},
    {"HBox", "Layouter", 0,
     "splitter B, orientation (vertical|horizontal), noswipe B, split B",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea, SpacerItem"},
    {"VBox", "Layouter", 0,
     "splitter B, orientation (vertical|horizontal), noswipe B, split B",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea"},
    {"Grid", "Layouter", 0,
     "",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea"},
    {"Group", "Grid", 0,
     "gridChildrenInParent B",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea"},
    {"Folder", "Control", 0,
     "noswipe B",
     "Page"},
    {"Page", "Node", 0,
     "action S, actionActive I, actionIdRef I, comment S, hidden I, image S, style S, text S",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea"},
    {"ScrollGrid", "Grid", 0,
     "gridChildrenInParent B, active B, doubleClick S, wantFixedPageSize B, filter S, noFilter B, bufferSize I, pageSize I, offset I, currentRow I, size I, actionActive I, actionIdRef I",
     "HBox, VBox, Grid, Group, Folder, ScrollGrid, Label, Image, Button, HLine, Canvas, Matrix, FormField, Table, PhantomMatrix, PhantomFormField, ScrollArea, TableActions"},
    {"Button", "Control", 0,
     "image S, acceleratorName S, sizePolicy (initial|fixed|dynamic), tabIndex I, tabIndexRt I, actionActive I, actionIdRef I, disclosureIndicator B, stretch (none|x|y|both)",
     ""},
    {"HLine", "Control", 0,
     "",
     ""},
    {"Canvas", "Control", 0,
     "",
     "CanvasArc, CanvasCircle, CanvasLine, CanvasOval, CanvasPolygon, CanvasRectangle, CanvasText"},
    {"CanvasArc", "CanvasItem", 0,
     "startDegrees I, extentDegrees I, diameter I",
     ""},
    {"CanvasItem", "Node", 0,
     "comment S, acceleratorKey1 S, acceleratorKey3 S, startX I, startY I, fillColor S",
     ""},
    {"CanvasCircle", "CanvasItem", 0,
     "diameter I",
     ""},
    {"CanvasLine", "CanvasItem", 0,
     "diameter I, endX I, endY I, width S",
     ""},
    {"CanvasOval", "CanvasItem", 0,
     "endX I, endY I",
     ""},
    {"CanvasPolygon", "CanvasItem", 0,
     "xyList S",
     ""},
    {"CanvasRectangle", "CanvasItem", 0,
     "endX I, endY I",
     ""},
    {"CanvasText", "CanvasItem", 0,
     "text S, anchor S",
     ""},
    {"Table", "Control", 0,
     "bufferSize I, pageSize I, offset I, currentRow I, size I, active B, dialogType (Input|Construct|DisplayArray|InputArray), tabName S, doubleClick S, actionActive I, actionIdRef I, sortType S, sortColumn I, currentColumn I, multiRowSelection B, wantFixedPageSize B, unmovableColumns B, unsortableColumns B, unsizableColumns B, unhidableColumns B, isTree B local, idColumn S local, isNodeColumn S local, expandedColumn S local, parentIdColumn S local, imageExpanded S local, imageLeaf S local, imageCollapsed S local, aggregateText S, filter S, noFilter B, focusOnField B, canDrag B, canDrop B, stretch (none|x|y|both), stretchColumns B, flipped B",
     "TableColumn, PhantomColumn, RowInfoList, TreeInfo, TableActions"},
    {"TableColumn", "Node", 0,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), imageColumn S local, aggregateType (sum|avg|min|max|count|program), aggregateValue S, aggregateText S",
     "Label, Image, Edit, XEdit, ButtonEdit, TextEdit, DateEdit, CheckBox, ComboBox, RadioGroup, ProgressBar, RipBMP, RipBUTTON, RipCHECK, RipCOMBO, RipFIELD_BMP, RipLABEL, RipRADIO, Slider, SpinEdit, TimeEdit, DateTimeEdit, WebComponent, ValueList, Config"},
    {"PhantomColumn", "Node", kRuntimeSide,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), imageColumn S local, aggregateType (sum|avg|min|max|count|program), aggregateValue S, aggregateText S",
     "PhantomEdit, ValueList, Config"},
    {"PhantomEdit", "Renderer", kRuntimeSide,
     "format S, picture S, shift (none|up|down), scroll B, verify B, autoNext B, maxLength I, program S, century S, keyboardHint (default|phone|email|url|none|text|search|decimal|numeric), placeholder S",
     ""},
    {"RowInfoList", "Node", 0,
     "",
     "RowInfo"},
    {"RowInfo", nullptr, 0,
     "selected B",
     ""},
    {"TreeInfo", nullptr, 0,
     "hasChildren B, currentParentRow I",
     "TreeItem"},
    {"TreeItem", nullptr, 0,
     "hasChildren B, expanded B, row I",
     "TreeItem"},
    {"TableActions", nullptr, 0,
     "active B",
     "TableAction"},
    {"TableAction", nullptr, 0,
     "name S, actionIdRef I, active B, hidden I, image S, text S, rowBound B",
     ""},
    {"PhantomMatrix", "Node", kRuntimeSide,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), screenRecord S, bufferSize I, pageSize I, offset I, currentRow I, size I, columnCount I, stepX I, stepY I",
     "PhantomEdit, ValueList, Config"},
    {"PhantomFormField", "Node", kRuntimeSide,
     "colName S, cursor I, cursor2 I, hidden I, fieldId I, tabIndex I, tabIndexRt I, text S, touched B local, dirty B local, sqlType S local, sqlTabName S local, defaultValue S local, include S, notNull B, noEntry B, numAlign B, required B, unmovable B, unsortable B, unsizable B, unhidable B, varType S, active B, dialogType (Input|Construct|DisplayArray|InputArray), screenRecord S, value S",
     "PhantomEdit, Aggregate, Config"},
    {"Aggregate", "Renderer", kRuntimeSide,
     "aggregateType (sum|avg|min|max|count|program), aggregateText S, fieldIdRef I, format S",
     ""},
    {"ScrollArea", "Node", 0,
     "posX I, posY I, gridWidth I, gridHeight I, active B, bufferSize I, pageSize I, offset I, currentRow I, size I",
     ""},
    {"SpacerItem", "Node", 0,
     "",
     ""},
    {"Rectangle", "Control", 0,
     "color (black|red|green|yellow|blue|magenta|cyan|white)",
     ""},
    {"RipGraphic", "Control", 0,
     "type S",
     ""},
    {"Stack", "Layouter", 0,
     "",
     "Group, Folder, Table, FormField, Image"},
    {"DefaultActions", "Node", kRuntimeSide,
     "",
     "Action"},
    {"RecordView", "Node", kRuntimeSide,
     "tabName S",
     "Link"},
    {"Link", "Node", kRuntimeSide,
     "colName S, fieldIdRef I",
     ""},
    {"Menu", "Node", 0,
     "text S, posY I, active B, hidden I, selection S, parent I, comment S, style S, image S",
     "IdleAction, MenuAction"},
    {"IdleAction", "Node", 0,
     "timeout I, isTimer B, hidden I, active B",
     ""},
    {"MenuAction", "Action", 0,
     "disclosureIndicator B, isHotKey I",
     ""},
    {"Dialog", "Node", 0,
     "active B",
     "IdleAction, Action"},
    {"DragDropInfo", "Node", 0,
     "dndAccepted B, dndIdRef I, dndFeedback (insert|insert_after|select), dndOperation (copy|move|none), dndBuffer S, dndMimeTypes S, dndRequiredMimeType S, dndCanMove B, dndCanCopy B",
     ""},
    {"ImageFonts", nullptr, 0,
     "",
     "ImageFont"},
    {"ImageFont", nullptr, 0,
     "name S, href S",
     ""},
};
// clang-format on

constexpr int kTypeCount = static_cast<int>(sizeof kSchema / sizeof kSchema[0]);
// Adding or removing a row means changing this number too, which makes an accidental loss of a row
// fail the build.
static_assert(kTypeCount == 122, "the schema has 122 node types");

// The records built from the table; they live from aui_init to aui_cleanup.
struct Schema {
  // Same order as kSchema, so nodes[i] belongs to row i. It is sized once, because bases, child
  // lists, the index and callers hold pointers to its elements.
  std::vector<NodeDef> nodes;
  // The attribute records of all rows, back to back. A type holds its own attributes here and
  // reaches inherited ones through its base, so no record is duplicated for derived types.
  std::vector<AttrDef> attrs;
  // One pointer per element of attrs. NodeDef wants an array of pointers, and each type's array is
  // a run inside this vector.
  std::vector<AttrDef*> attrRefs;
  // The same arrangement for the allowed children: one shared vector, a run per type. A type
  // appears once for every parent that allows it.
  std::vector<NodeDef*> childRefs;
  // Filled as the walk enters each type, so a type precedes the bases and children first reached
  // through it: _om, Node, ConfigureEvent, Event, FunctionCallEvent and so on.
  std::vector<NodeDef*> order;  // registration order
  // Attribute names and kinds point at these characters. A vector would not do: growing it moves
  // the string objects, and a short text such as "S" is commonly stored inside the object itself.
  std::deque<std::string> texts;
  // Maps a type name to its NodeDef. The values point into nodes, so the index must not be used
  // after the schema is deleted.
  MyHash* index = nullptr;
  // One record answers for every "wip." name. Its kind is null and its name is "x", not the name
  // that was asked for, so a caller must keep the requested name itself and be ready for the null
  // kind.
  AttrDef wip{0, nullptr, "x", nullptr};
};

// Null means not built. The public functions test it, which is why lookups before aui_init or
// after aui_cleanup find no type instead of touching freed records.
Schema* g_schema = nullptr;

// Cuts "name S, tag S" into "name S" and "tag S". The pieces are views into the list and are not
// null-terminated, so they must not be passed on as C strings. An empty list gives an empty
// vector.
std::vector<std::string_view> split(const char* list) {
  std::vector<std::string_view> out;
  std::string_view s(list);
  while (!s.empty()) {
    size_t comma = s.find(", ");
    out.push_back(s.substr(0, comma));
    // The last entry has no separator after it. Without this exit, npos + 2 would wrap round to 1,
    // and the loop would go on with the entry less its first letter.
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 2);
  }
  return out;
}

// Linear search by text over the nodes, used while building and to find the two roots. It reads
// only the name field, but needs that field set in every record, since comparing with a null name
// is undefined.
NodeDef* findRow(Schema& sc, std::string_view name) {
  for (NodeDef& n : sc.nodes)
    if (name == n.name) return &n;
  // The length is passed along because the view may be a piece of a longer list; a plain %s would
  // print on to the end of that list.
  msgInternalError("aui_schema", __LINE__, "unknown type %.*s", static_cast<int>(name.size()), name.data());
}

// Attribute names and kinds are cut out of the table's lists into texts the
// schema owns (a deque never moves what it holds).
const char* keep(Schema& sc, std::string_view s) {
  // The copy supplies the terminating null that a view into the middle of a list lacks.
  sc.texts.emplace_back(s);
  return sc.texts.back().c_str();
}

// Works in passes: count the list entries, reserve exactly that much, set all the names, then fill
// the records and link them. The result is owned by the caller and is not registered yet: the
// unique names are null and the index does not exist.
Schema* build() {
  auto* sc = new Schema;
  size_t attrTotal = 0, childTotal = 0;
  // Counts with the same split as the filling loop below, so the reserved sizes match the later
  // number of insertions exactly. A change to the parsing must keep both in step.
  for (const SchemaRow& r : kSchema) {
    attrTotal += split(r.attributes).size();
    childTotal += split(r.children).size();
  }
  // New elements are zeroed, so each uniqueName is null until registration assigns it.
  sc->nodes.resize(kTypeCount);
  // Records point into these vectors: reserved once, never grown past.
  sc->attrs.reserve(attrTotal);
  sc->attrRefs.reserve(attrTotal);
  sc->childRefs.reserve(childTotal);
  // A separate pass, because the next loop looks up bases and children in any direction. The very
  // first row needs it: _om names Node as its base, which is row 1.
  for (int i = 0; i < kTypeCount; i++) sc->nodes[i].name = kSchema[i].name;
  for (int i = 0; i < kTypeCount; i++) {
    const SchemaRow& r = kSchema[i];
    NodeDef& n = sc->nodes[i];
    n.flags = r.flags;
    n.base = r.base ? findRow(*sc, r.base) : nullptr;
    // The row's run starts at the current end of the vector. _om has no attributes, so its run and
    // that of Node both start at 0; Node adds three, and ConfigureEvent starts at 3. An empty run
    // may point past the last element, so attrCount must be checked before reading. The pointer is
    // taken before the insertions and stays valid only because the vector does not reallocate.
    n.attrs = sc->attrRefs.data() + sc->attrRefs.size();
    for (std::string_view a : split(r.attributes)) {
      // "validate (no) local" splits at position 8 into the name "validate" and the rest "(no)
      // local"; the suffix test below then leaves "(no)" as the kind and sets the runtime flag.
      size_t sp = a.find(' ');
      std::string_view name = a.substr(0, sp), rest = a.substr(sp + 1);
      uint8_t flags = 0;
      // The leading space makes the suffix a separate word, and the strict length test guarantees
      // that some kind is left once it is removed.
      constexpr std::string_view local = " local";
      if (rest.size() > local.size() && rest.substr(rest.size() - local.size()) == local) {
        flags = AUI_ATTR_RUNTIME;
        rest.remove_suffix(local.size());
      }
      // The unique name stays null here; the registration walk sets it when it reaches the type
      // that owns the attribute.
      sc->attrs.push_back(AttrDef{flags, keep(*sc, rest), keep(*sc, name), nullptr});
      // Taking the address of the newest element is sound only under the reservation above; an
      // attribute beyond the counted total could move the vector and leave every earlier pointer
      // dangling.
      sc->attrRefs.push_back(&sc->attrs.back());
    }
    // Current end minus start of the run, which is the number of pointers this row added: 0 for
    // _om, 3 for Node.
    n.attrCount = static_cast<int32_t>(sc->attrRefs.data() + sc->attrRefs.size() - n.attrs);
    n.children = sc->childRefs.data() + sc->childRefs.size();
    // Resolves to the shared records, not copies, so the result is a graph with cycles:
    // StartMenuGroup and TreeItem each allow themselves.
    for (std::string_view c : split(r.children)) sc->childRefs.push_back(findRow(*sc, c));
    n.childCount = static_cast<int32_t>(sc->childRefs.data() + sc->childRefs.size() - n.children);
  }
  return sc;
}

// Depth-first walk: the type itself, then its base, then its allowed children. It does not test
// whether the type is already registered, so every caller has to; a second call would file the
// type twice in the order.
void registerType(Schema& sc, NodeDef* n) {
  // Must come before the recursion. With the bit set late, a type that allows itself, or two that
  // allow each other such as HBox and VBox, would recurse without end.
  n->flags |= AUI_NODE_REGISTERED;
  myhash_insert(sc.index, n->name, n);
  // Inserted on entry, before base and children, which is what keeps the walk in step with the
  // table. Moving this below the recursion would change the positions aui_nodeDefAt reports.
  sc.order.push_back(n);
  s_ass(&n->uniqueName, mystr_create(n->name));
  // Covers the type's own attributes. Inherited ones belong to the base's records and get their
  // names when the base is registered.
  for (int i = 0; i < n->attrCount; i++) s_ass(&n->attrs[i]->uniqueName, mystr_create(n->attrs[i]->name));
  // Some types are reached through this step alone: Renderer, CommonEdit and CanvasItem appear in
  // no child list. Without it they would be missing from the index, and the attributes they pass
  // on would have no unique name to match.
  if (n->base && !(n->base->flags & AUI_NODE_REGISTERED)) registerType(sc, n->base);
  for (int i = 0; i < n->childCount; i++)
    if (!(n->children[i]->flags & AUI_NODE_REGISTERED)) registerType(sc, n->children[i]);
}

// Follows the same links as registerType and so reaches the same types. It tests the bit itself,
// so callers need no check. The index and the order are left alone; aui_cleanup disposes of them
// as a whole.
void unregisterType(NodeDef* n) {
  if (!(n->flags & AUI_NODE_REGISTERED)) return;
  // Cleared before the recursion so that cycles end. The runtime-side mark survives: 0x05 becomes
  // 0x01. The cast is there because ~ works on int.
  n->flags &= static_cast<uint8_t>(~AUI_NODE_REGISTERED);
  s_free(&n->uniqueName);
  for (int i = 0; i < n->attrCount; i++) s_free(&n->attrs[i]->uniqueName);
  if (n->base) unregisterType(n->base);
  for (int i = 0; i < n->childCount; i++) unregisterType(n->children[i]);
}

// Identity settles the usual case of two interned names. Otherwise length and bytes decide, so a
// string with the same text but another address still matches. The length test also keeps memcmp
// within both strings. A null matches only another null, so an attribute not yet registered
// matches no real name.
bool sameName(const MyString* a, const MyString* b) {
  return a == b || (a && b && a->len == b->len && std::memcmp(a->chars, b->chars, static_cast<size_t>(a->len)) == 0);
}

}  // namespace

extern "C" {

// The semicolon is part of the macro because the name lists put nothing between their entries.
#define AUI_DEFINE(prefix) \
  MyString* prefix = nullptr;
// Pastes the prefix on, so X(Action) defines N_Action. The definitions stand inside extern "C" to
// agree with the declarations in aui.h.
#define AUI_DEFINE_N(n) AUI_DEFINE(N_##n)
#define AUI_DEFINE_A(n) AUI_DEFINE(A_##n)
#define AUI_DEFINE_V(n) AUI_DEFINE(V_##n)
// Creates the globals, null until aui_init fills them; code that compares against them earlier
// would be comparing with null.
AUI_NODE_NAMES(AUI_DEFINE_N)
AUI_ATTRIBUTE_NAMES(AUI_DEFINE_A)
AUI_VALUE_NAMES(AUI_DEFINE_V)

void aui_init(void) {
  // Calls are not counted: however often aui_init runs, a single aui_cleanup takes everything
  // down.
  if (g_schema) return;
  Schema* sc = build();
  sc->index = MyHash_create();
  // The index must be ready before the walk, since registerType inserts into it.
  myhash_reset(sc->index, 193);
// The identifier itself becomes the text: X(Action) stores the string "Action" in N_Action. A name
// containing a dot can therefore not be listed.
#define AUI_INTERN_N(n) s_ass(&N_##n, mystr_create(#n));
#define AUI_INTERN_A(n) s_ass(&A_##n, mystr_create(#n));
#define AUI_INTERN_V(n) s_ass(&V_##n, mystr_create(#n));
  // Fills the globals from the lists alone, without consulting the table, so names that are no
  // node type, such as Peer, are interned as well.
  AUI_NODE_NAMES(AUI_INTERN_N)
  AUI_ATTRIBUTE_NAMES(AUI_INTERN_A)
  AUI_VALUE_NAMES(AUI_INTERN_V)
  for (const char* root : {"_om", "UserInterface"}) {
    // Two roots are needed because nothing reachable from _om leads to UserInterface: the first
    // walk covers the events, their bases and FunctionCallReturn. A type that neither root reaches
    // would have a record but could not be looked up.
    NodeDef* n = findRow(*sc, root);
    // The second walk skips what the first has filed, Node for example. This check protects the
    // root itself in the same way, should the table ever link the two trees.
    if (!(n->flags & AUI_NODE_REGISTERED)) registerType(*sc, n);
  }
  // The shared "wip." record belongs to no type, so the walk does not reach it; its name is set
  // here and released separately in aui_cleanup.
  s_ass(&sc->wip.uniqueName, mystr_create("x"));
  // Published last, so aui_getNodeDef reports nothing until the index is complete. This is also
  // why the walk takes the schema as a parameter and does not read the global.
  g_schema = sc;
}

// Undoes aui_init while the records still exist: the global names, the names held by the types,
// the index, and last the memory. Without a schema it does nothing, so a repeated call is
// harmless.
void aui_cleanup(void) {
  Schema* sc = g_schema;
  if (!sc) return;
// Runs over the same lists as the interning, so each name taken in aui_init is given up once here.
#define AUI_RELEASE_N(n) s_free(&N_##n);
#define AUI_RELEASE_A(n) s_free(&A_##n);
#define AUI_RELEASE_V(n) s_free(&V_##n);
  AUI_NODE_NAMES(AUI_RELEASE_N)
  AUI_ATTRIBUTE_NAMES(AUI_RELEASE_A)
  AUI_VALUE_NAMES(AUI_RELEASE_V)
  for (const char* root : {"_om", "UserInterface"}) unregisterType(findRow(*sc, root));
  s_free(&sc->wip.uniqueName);
  // Released before the schema is deleted, because its entries point at the NodeDef records.
  MyHash_free(sc->index);
  g_schema = nullptr;
  // Ends the life of every NodeDef and AttrDef, including the shared "wip." record. Pointers
  // obtained from the lookups must be dropped before this and fetched again after a new aui_init.
  delete sc;
}

// Looks up by the characters of the name, so the argument need not be one of the N_ globals.
NodeDef* aui_getNodeDef(MyString* name) {
  if (!g_schema || !name) return nullptr;
  return static_cast<NodeDef*>(myhash_get(g_schema->index, name->chars));
}

// The nearest definition wins: the type's own attributes first, then each base in turn. Asking
// Edit for "hidden" passes over Edit and Renderer and finds it in Control. The record returned is
// the base's own, shared by all types derived from it.
AttrDef* getAttrDef(NodeDef* nodeDef, MyString* name) {
  if (!name) return nullptr;
  for (NodeDef* n = nodeDef; n; n = n->base)
    for (int i = 0; i < n->attrCount; i++)
      if (sameName(n->attrs[i]->uniqueName, name)) return n->attrs[i];
  // Tried after the chain, so a declared attribute would take precedence. The length test comes
  // first so that memcmp does not read past a shorter name; "wip." alone passes, "wip" does not.
  if (g_schema && name->len >= 4 && std::memcmp(name->chars, "wip.", 4) == 0) return &g_schema->wip;
  return nullptr;
}

// Counts what the walk registered, not the rows of the table, and gives 0 while there is no
// schema.
int aui_nodeDefCount(void) { return g_schema ? static_cast<int>(g_schema->order.size()) : 0; }

NodeDef* aui_nodeDefAt(int index) {
  // The negative test has to precede the cast below, which would turn -1 into a huge position.
  if (!g_schema || index < 0 || index >= aui_nodeDefCount()) return nullptr;
  return g_schema->order[static_cast<size_t>(index)];
}

}  // extern "C"
