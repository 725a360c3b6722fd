// Interned names of the user-interface layer: every node-type (N_), attribute
// (A_) and value (V_) name that code compares, as one list per kind.
//
// No includes: the schema builds its exported globals and their interning from
// these lists, and the header aui.h declares the globals from them, so the
// names exist in one place only. Some names here are not node types or
// attributes of the schema; they serve comparisons only.
#pragma once

// Each entry is handed to the macro passed as X, so one list yields a declaration in aui.h and a
// definition, an interning call and a release in the schema. An entry must be a plain identifier,
// since it is pasted onto N_ and also turned into the text of the name: X(Edit) gives N_Edit
// holding "Edit". A repeated entry would define the same global twice and fail to build. The list
// and the schema table are independent: Peer has a global but no row, while Renderer has a row but
// no global.
#define AUI_NODE_NAMES(X) \
  X(Action) X(ActionDefault) X(ActionDefaultList) X(ActionEvent) X(Aggregate) X(Attribute) \
  X(Button) X(ButtonEdit) X(Canvas) X(CheckBox) X(ComboBox) X(Completer) \
  X(Config) X(ConfigureEvent) X(Control) X(DateEdit) X(DateTimeEdit) X(DefaultActions) \
  X(DestroyEvent) X(Dialog) X(DialogEvent) X(DialogInfo) X(DragDropEvent) X(DragDropInfo) \
  X(Edit) X(Folder) X(Form) X(FormField) X(FormItem) X(FunctionCall) \
  X(FunctionCallEvent) X(FunctionCallParameter) X(FunctionCallReturn) X(GenericEdit) X(Grid) X(Group) \
  X(HBox) X(HLine) X(IdleAction) X(Image) X(ImageFont) X(ImageFonts) \
  X(Item) X(KeyEvent) X(Label) X(Layouter) X(Link) X(Matrix) \
  X(Menu) X(MenuAction) X(Message) X(Page) X(Peer) X(PhantomColumn) \
  X(PhantomEdit) X(PhantomFormField) X(PhantomMatrix) X(ProgressBar) X(Property) X(PropertyArray) \
  X(PropertyDict) X(RadioGroup) X(RecordView) X(Rectangle) X(RipBMP) X(RipBUTTON) \
  X(RipCHECK) X(RipCOMBO) X(RipFIELD_BMP) X(RipGraphic) X(RipLABEL) X(RipRADIO) \
  X(RowInfo) X(RowInfoList) X(RowSelectionEvent) X(Screen) X(ScrollArea) X(ScrollGrid) \
  X(Slider) X(SpacerItem) X(SpinEdit) X(Stack) X(StartMenu) X(StartMenuCommand) \
  X(StyleAttribute) X(StyleList) X(Table) X(TableAction) X(TableActions) X(TableColumn) \
  X(TextEdit) X(TimeEdit) X(ToolBar) X(ToolBarAutoItems) X(ToolBarItem) X(ToolBarSeparator) \
  X(TopMenu) X(TopMenuAutoCommands) X(TopMenuCommand) X(TopMenuGroup) X(TopMenuSeparator) X(TreeInfo) \
  X(TreeItem) X(UserInterface) X(VBox) X(Value) X(ValueList) X(WebComponent) \
  X(Window) X(XEdit)

// These become the A_ globals. The prefix keeps the three lists apart, so count and program can
// stand both here and among the values, as A_count and V_count. A new schema attribute works
// without an entry here, because registration interns the table's own names; stretchMin and
// noswipe are such cases. An entry is needed once code wants to name the attribute through a
// global. Every line but the last must end in a backslash, and a // comment inside the list would
// swallow the entries after it.
#define AUI_ATTRIBUTE_NAMES(X) \
  X(acceleratorName) X(acceleratorName2) X(acceleratorName3) X(acceleratorName4) X(accessoryType) \
  X(action) X(actionActive) X(actionIdRef) X(actionImage) X(actionText) \
  X(active) X(aggregateText) X(aggregateType) X(aggregateValue) X(autoNext) \
  X(autoScale) X(autohide) X(blink) X(bold) X(border) \
  X(bufferSize) X(build) X(buttonTextHidden) X(canDrag) X(canDrop) \
  X(century) X(charLengthSemantics) X(className) X(clickedCanvasItemId) X(colName) \
  X(color) X(colorCondition) X(columnCount) X(comment) X(commentLine) \
  X(commentLineHidden) X(componentFile) X(componentType) X(compress) X(config) \
  X(container) X(context) X(contextMenu) X(count) X(currentColumn) \
  X(currentParentRow) X(currentRow) X(currentWindow) X(cursor) X(cursor2) \
  X(dataType) X(dbCentury) X(dbDate) X(decimalSeparator) X(defaultValue) \
  X(defaultView) X(delimiters) X(detailAction) X(dialogEventType) X(dialogType) \
  X(dim) X(dirty) X(disclosureIndicator) X(dndAccepted) X(dndBuffer) \
  X(dndCanCopy) X(dndCanMove) X(dndEventType) X(dndFeedback) X(dndIdRef) \
  X(dndMimeTypes) X(dndOperation) X(dndParentIdRef) X(dndRequiredMimeType) X(doubleClick) \
  X(endIndex) X(errorCount) X(errorLine) X(errorMessage) X(exec) \
  X(expanded) X(expandedColumn) X(fieldId) X(fieldIdRef) X(fieldOrder) \
  X(fieldSelection) X(fileName) X(filter) X(filterMode) X(focus) \
  X(focusOnField) X(fontPitch) X(formLine) X(format) X(genericName) \
  X(gridChildrenInParent) X(gridHeight) X(gridWidth) X(hasChildren) X(height) \
  X(helpNum) X(hidden) X(href) X(idColumn) X(idRef) \
  X(image) X(imageCollapsed) X(imageColumn) X(imageExpanded) X(imageLeaf) \
  X(include) X(initializer) X(inputWrap) X(isController) X(isHotKey) \
  X(isNodeColumn) X(isNull) X(isPassword) X(isSystem) X(isTimer) \
  X(isTree) X(justify) X(keyName) X(keyboardHint) X(maxLength) \
  X(media) X(mediaAttribute) X(menuLine) X(message) X(messageLine) \
  X(minHeight) X(minWidth) X(moduleName) X(multiRowSelection) X(name) \
  X(noEntry) X(noFilter) X(nodeIdRef) X(notEditable) X(notNull) \
  X(numAlign) X(offset) X(orientation) X(pageSize) X(paramCount) \
  X(parent) X(parentIdColumn) X(picture) X(pixelHeight) X(pixelWidth) \
  X(placeholder) X(posX) X(posY) X(procId) X(procIdParent) \
  X(procIdWaiting) X(program) X(promptLine) X(propertyName) X(propertyValue) \
  X(queryEditable) X(required) X(result) X(returnCount) X(reverse) \
  X(row) X(rowBound) X(runtimeStatus) X(sample) X(screenRecord) \
  X(scroll) X(scrollBars) X(selected) X(selection) X(selectionMode) \
  X(shift) X(size) X(sizePolicy) X(sortColumn) X(sortType) \
  X(spacing) X(splitter) X(sqlDbName) X(sqlTabName) X(sqlType) \
  X(startIndex) X(status) X(step) X(stepX) X(stepY) \
  X(stretch) X(style) X(tabIndex) X(tabIndexRt) X(tabName) \
  X(tag) X(text) X(thousandsSeparator) X(timeout) X(touched) \
  X(ttyAttr) X(type) X(uiMode) X(underline) X(unhidable) \
  X(unhidableColumns) X(unmovable) X(unmovableColumns) X(unsizable) X(unsizableColumns) \
  X(unsortable) X(unsortableColumns) X(validate) X(value) X(valueChecked) \
  X(valueMax) X(valueMin) X(valueUnchecked) X(varType) X(verify) \
  X(version) X(visibleId) X(waiting) X(wantFixedPageSize) X(wantReturns) \
  X(wantTabs) X(width) X(windowStyle) X(windowType)

// These become the V_ globals. Many are choices from the "(a|b|...)" kinds of the schema, and one
// entry serves every attribute that shares the word: V_fixed fits both fontPitch and sizePolicy.
// Others, such as nextfield or editcopy, occur in no kind. Choices without an entry, such as both
// or variable, are still valid in the schema; they merely have no global to compare with. The
// prefix is also what lets a C++ keyword like auto be listed, because the resulting identifier is
// V_auto.
#define AUI_VALUE_NAMES(X) \
  X(accept) X(all) X(auto) X(avg) X(backgroundImage) X(buttonIcon) \
  X(center) X(childstart) X(copy) X(count) X(dynamic) X(editcopy) \
  X(editcut) X(editpaste) X(firstrow) X(fixed) X(horizontal) X(initial) \
  X(insert) X(insert_after) X(interactive) X(interrupt) X(lastrow) X(left) \
  X(max) X(min) X(move) X(nextfield) X(nextpage) X(nextrow) \
  X(nexttab) X(no) X(none) X(prevfield) X(prevpage) X(prevrow) \
  X(prevtab) X(processing) X(program) X(right) X(select) X(sum) \
  X(vertical) X(yes)
