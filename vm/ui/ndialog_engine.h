// The dialog engine: what the interactive statements, the wait loop and the
// ui.Dialog class call of one another. The records live in ndialog.h; this
// header gathers the engine's own operations, one section per family.
#pragma once

#include "ndialog.h"

QBX_EXTERN_C_BEGIN

// ---------------------------------------------------------------- dialog object, dialog list, state machine, event intake


// ---------------------------------------------------------------- actions, hot keys, action views, tab order and focus


// ---------------------------------------------------------------- interactive built-ins, wait loop, return from triggers


// ---------------------------------------------------------------- screen arrays, field lists, rows and paged mode


// ---------------------------------------------------------------- control blocks, attributes, DIALOG block construction


// ---------------------------------------------------------------- sorting, find, row filter, tree arrays


// ---------------------------------------------------------------- action synchronisation, dialog fields (model side)


// ---------------------------------------------------------------- pictures, key editing, CONSTRUCT conditions


QBX_EXTERN_C_END
