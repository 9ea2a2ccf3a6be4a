#include "terminal/terminal_charset.h"

// Two conversion descriptors, one each way, each reset before every use: the
// sets of locales are stateless, and a character is converted on its own.
// Without //TRANSLIT, so that a character the set lacks is reported, and the
// output shows its own stand-in rather than iconv's guess.

#include <errno.h>
#include <iconv.h>

namespace tomeloom {
namespace {

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
iconv_t to_set = kNone;
iconv_t from_set = kNone;

void Close() {
  if (to_set != kNone) iconv_close(to_set);
  if (from_set != kNone) iconv_close(from_set);
  to_set = kNone;
  from_set = kNone;
}

}  // namespace

bool StartCharset(const char* name) {
  Close();
  if (name == nullptr || *name == '\0') return false;
  to_set = iconv_open(name, "UTF-8");
  from_set = iconv_open("UTF-32LE", name);
  if (to_set == kNone || from_set == kNone) {
    Close();
    return false;
  }
  return true;
}

bool ToCharset(std::string_view utf8, std::string* bytes) {
  if (to_set == kNone) return false;
  char out[64];
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* at = out;
  size_t out_left = sizeof out;
  iconv(to_set, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to_set, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
  // A set with shift states ends in its initial one.
  if (iconv(to_set, nullptr, nullptr, &at, &out_left) == static_cast<size_t>(-1)) return false;
  bytes->assign(out, static_cast<size_t>(at - out));
  return true;
}

int FromCharset(const uint8_t* bytes, int count, char32_t* character) {
  if (count <= 0) return 0;
  if (from_set == kNone) {
    *character = bytes[0];
    return 1;
  }
  unsigned char out[4];
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  size_t in_left = static_cast<size_t>(count);
  char* at = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;  // room for one character: iconv stops after it
  iconv(from_set, nullptr, nullptr, nullptr, nullptr);
  const size_t result = iconv(from_set, &in, &in_left, &at, &out_left);
  const int used = count - static_cast<int>(in_left);
  if (out_left == 0 && used > 0) {
    *character = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24);
    return used;
  }
  if (result == static_cast<size_t>(-1) && errno == EINVAL) return 0;
  return -1;
}

}  // namespace tomeloom
