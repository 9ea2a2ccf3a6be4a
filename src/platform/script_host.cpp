/*
 * Plays a list of key codes to the console as if typed, and records what the console does in
 * return. The console calls the functions gathered in kScriptHost, while a test loads the script
 * and reads the counters; both sides share the static state below, so one script runs at a time.
 * LoadScript comes first, since it clears the actions, resizes and one-by-one mode set before it.
 */
#include "platform/script_host.h"

#include <cassert>
#include <deque>
#include <map>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/program_ended.h"

namespace tomeloom {
namespace {

std::deque<KeyCode> script;
bool script_typed_ahead = false;
bool one_by_one = false;
bool rested = true;  // one by one: the last key test found nothing
std::vector<unsigned> tones;
int bells = 0;
unsigned long clock_ms = 0;
int presents = 0;
int repaints = 0;
bool left = false;
size_t keys_given = 0;
std::map<size_t, std::function<void()>> actions;
std::map<size_t, std::pair<int, int>> resizes;
// The characters of ScriptCharacter, entry n standing for kScriptCharacters + 1 + n;
// kept for the life of the process, since scripts are built before they load.
constexpr KeyCode kScriptCharacters = kKeyUnicode;
// Entries run from 0xFE01 to 0xFEFF, so the index stays within the low byte.
constexpr size_t kMaxScriptCharacters = 0xFF;
std::vector<char32_t> characters;

HostEvent NextEvent() {
  // A resize goes out as an event of its own without using up a key. It is erased so that the next
  // call, with keys_given unchanged, goes on to the key itself.
  auto resize = resizes.find(keys_given);
  if (resize != resizes.end()) {
    HostEvent event;
    event.kind = HostEvent::kResize;
    event.columns = resize->second.first;
    event.rows = resize->second.second;
    resizes.erase(resize);
    return event;
  }
  // The action runs while its key is still at the front of the script, so ScriptKeysLeft() called
  // from it counts that key too.
  auto action = actions.find(keys_given++);
  if (action != actions.end()) action->second();
  KeyCode key = script.front();
  script.pop_front();
  HostEvent event;
  if (key == kScriptBreak) {
    event.kind = HostEvent::kBreak;
  } else if (key > kScriptCharacters && key <= kScriptCharacters + kMaxScriptCharacters) {
    // As the terminal host gives a typed character.
    const char32_t c = characters[key - kScriptCharacters - 1];
    const int byte = UnicodeToCp437(c);
    event.kind = HostEvent::kKey;
    // A character without a code page 437 byte gives key 0, and only event.character tells what
    // was typed.
    event.key = byte > 0 ? static_cast<KeyCode>(byte) : 0;
    event.character = c;
  } else {
    event.kind = HostEvent::kKey;
    event.key = key;
  }
  return event;
}

void Present(const ConsoleView&) { ++presents; }

HostEvent WaitEvent() {
  // NextEvent needs a key to take. An action or resize at index 3 of a three-key script therefore
  // stays unused unless AppendScript adds a fourth key.
  if (script.empty()) {
    HostEvent end;
    end.kind = HostEvent::kEnd;
    end.exit_code = kScriptExhausted;
    return end;
  }
  return NextEvent();
}

bool PollEvent(HostEvent* event) {
  if (!script_typed_ahead || script.empty()) return false;
  if (one_by_one) {
    // Starting from true, the first test flips this to false and delivers, the second flips it
    // back and finds nothing.
    rested = !rested;
    if (rested) return false;
  }
  *event = NextEvent();
  return true;
}

void Tone(unsigned hz) {
  if (hz != 0) tones.push_back(hz);
}

// Nothing sleeps: only the virtual clock moves on.
void WaitMs(unsigned ms) { clock_ms += ms; }

void Bell() { ++bells; }

void Leave() { left = true; }

uint64_t ClockMs() { return clock_ms; }

void Repaint() { ++repaints; }

const ConsoleHost kScriptHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs, Repaint};

}  // namespace

const ConsoleHost& ScriptHost() { return kScriptHost; }

void LoadScript(const std::vector<KeyCode>& keys, bool typed_ahead) {
  script.assign(keys.begin(), keys.end());
  script_typed_ahead = typed_ahead;
  one_by_one = false;
  rested = true;
  tones.clear();
  bells = 0;
  clock_ms = 0;
  presents = 0;
  repaints = 0;
  left = false;
  keys_given = 0;
  actions.clear();
  resizes.clear();
}

void AtScriptKey(size_t index, std::function<void()> action) { actions[index] = std::move(action); }

void ResizeAtScriptKey(size_t index, int columns, int rows) { resizes[index] = {columns, rows}; }

void TypeAheadOneByOne() { one_by_one = true; }

void AppendScript(const std::vector<KeyCode>& keys) { script.insert(script.end(), keys.begin(), keys.end()); }

KeyCode ScriptCharacter(char32_t character) {
  assert(character >= 0x80);
  size_t index = 0;
  while (index < characters.size() && characters[index] != character) ++index;
  if (index == characters.size()) {
    assert(index < kMaxScriptCharacters);
    characters.push_back(character);
  }
  // The first character registered becomes 0xFE01, the second 0xFE02; NextEvent subtracts the same
  // offset to find it again.
  return static_cast<KeyCode>(kScriptCharacters + 1 + index);
}

size_t ScriptKeysLeft() { return script.size(); }
const std::vector<unsigned>& ScriptTones() { return tones; }
int ScriptBells() { return bells; }
unsigned long ScriptClock() { return clock_ms; }
int ScriptPresents() { return presents; }
int ScriptRepaints() { return repaints; }
bool ScriptLeft() { return left; }

}  // namespace tomeloom
