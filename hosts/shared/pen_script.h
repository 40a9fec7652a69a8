// Pen scripts: a run's pen reports and keys as text, played by the virtual
// tablet instead of the window's pointer, and written by --record. The
// language is pen_script_grammar.h; its reader and its recorder each have a
// file of their own.
#pragma once
#include "shared/pen_script_reader.h"
#include "shared/pen_script_recorder.h"
