#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mev {

// The web engine links a speech synthesizer, thirteen libraries of voices and lexicons
// that each of its processes maps and relocates at start (about 35 ms and 5 MB apiece)
// for speech the program's pages never ask for. The engine's web and network processes
// load the program's stand-in instead: one library of functions that do nothing, under
// every name and file name of those libraries (src/speech_stand_in.c), found first
// through LD_LIBRARY_PATH. The program itself keeps the real ones, which it has loaded
// before it can look.

// What the stand-in offers: the file names it answers to and the functions it defines.
struct CSpeechStandIn {
    std::vector<std::string_view> libraries;
    std::vector<std::string_view> functions; // sorted
};

// The stand-in built with this program.
const CSpeechStandIn& BuiltSpeechStandIn();

// Why `standIn` cannot replace the speech libraries loaded in this process, "" when it
// can: one of them is not among its file names, exports a function it lacks, or gives
// the web engine a name it lacks. Also not "" when the engine links no speech library,
// as then there is nothing to replace.
std::string SpeechStandInShortfall(const CSpeechStandIn& standIn);

// The stand-in's folder next to the program ("no-speech" in its folder, one folder up, or
// in libexec/mev of its prefix), "" when there is none.
std::string FindSpeechStandIn();

// Has the processes started from now on load the stand-in in `folder` before anything of
// the same name, when it can replace what this process loaded; programs the user starts
// get LD_LIBRARY_PATH as it was. Returns the folder in use, "" for none. The environment
// changes: call it before threads start.
std::string UseSpeechStandIn(const std::string& folder);

// The folder UseSpeechStandIn put in use, "" when none.
const std::string& SpeechStandInFolder();

} // namespace mev
