/* Stands in for the speech synthesizer's libraries in the web engine's processes, which
   link them for speech that the program's pages never ask for (the engine is told so as
   well). Every function those libraries export is here and does nothing: it returns 0,
   which their callers take for "no voice" and "no sound". */

#define MEV_SPEECH_LIBRARY(soname)
#define MEV_SPEECH_FUNCTION(name) long name(void); long name(void) { return 0; }
#include "speech_stand_in_names.inc"
