#include "platform/ascii_glyphs.h"

namespace tomeloom {
namespace {

// 0x00 to 0x1F, then 0x80 to 0xFF, sixteen to a line; 0x20 to 0x7E stand
// for themselves.
constexpr char kLow[] =
    " oo*****#o#oodd*"   // 00
    "><|!PS-|^v><L-^v";  // 10
constexpr char kHigh[] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--?\?!<>"  // A0 (\? keeps "??!" from reading as a trigraph)
    ":%#|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

static_assert(sizeof(kLow) == 33, "32 stand-ins for 0x00 to 0x1F");
static_assert(sizeof(kHigh) == 129, "128 stand-ins for 0x80 to 0xFF");

}  // namespace

char AsciiGlyph(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // ⌂
  return kHigh[byte - 0x80];
}

}  // namespace tomeloom
