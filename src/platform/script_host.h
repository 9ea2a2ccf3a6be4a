// A console host for tests: keys come from a script, time is a virtual clock,
// tones and bells are recorded, and the run ends when the script runs out.
#pragma once

#include <functional>
#include <vector>

#include "platform/console_host.h"

namespace tomeloom {

// A script entry of this value is Ctrl-Break rather than a key.
constexpr KeyCode kScriptBreak = 0x0000;

const ConsoleHost& ScriptHost();

// Replaces the script and clears the record (tones, bells, clock, frames). Keys are
// handed out only when the program waits for one, unless typed_ahead, in which
// case they are waiting in the keyboard already (a key test sees them).
void LoadScript(const std::vector<KeyCode>& keys, bool typed_ahead = false);
// With keys typed ahead, each key test finds one more key (or resize) at most,
// and none on the test right after: keys that keep coming while the program
// works. Until the next LoadScript.
void TypeAheadOneByOne();
// Adds keys to the end of the script.
void AppendScript(const std::vector<KeyCode>& keys);

// Runs action just before the key of this 0-based index (counted from
// LoadScript) is handed out: a test's way to change the world mid-run.
void AtScriptKey(size_t index, std::function<void()> action);

// Just before the key of this index, the host asks the console to take the
// size columns x rows, as a host whose console follows its terminal does.
void ResizeAtScriptKey(size_t index, int columns, int rows);

// A script entry for a character beyond ASCII typed on a terminal: the
// console gives it as its code page 437 key, or as kKeyUnicode to a program
// that takes Unicode keys. At most 255 different characters in a process.
KeyCode ScriptCharacter(char32_t character);

size_t ScriptKeysLeft();
// Every tone started, in order (StopTone is not recorded).
const std::vector<unsigned>& ScriptTones();
// How often the terminal's bell rang.
int ScriptBells();
// Milliseconds waited so far: the host's clock.
unsigned long ScriptClock();
// How often the console presented the screen.
int ScriptPresents();
// How often the console asked for the whole screen to be shown again.
int ScriptRepaints();
bool ScriptLeft();  // leave was called

}  // namespace tomeloom
