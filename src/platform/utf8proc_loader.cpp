// utf8proc, loaded the first time a character's grapheme rules or case are
// asked for: a program that never asks (a page of text whose characters all
// stand alone, tomeloom on its sample) neither maps nor relocates the library
// at start. Widths and classes come from the table made at build time
// (CharClass) and never need it. Each function the code base calls stands
// here under the library's own name and hands on to the library's; without
// the library each answers as for a character of no case that stands alone.

#include <dlfcn.h>

#include <cstdint>

#include <utf8proc.h>

namespace {

void* Function(const char* name) {
  static void* const library = dlopen("libutf8proc.so.2", RTLD_NOW | RTLD_LOCAL);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace

#define TOMELOOM_LIBRARY_FUNCTION(name) \
  static const auto library_function = reinterpret_cast<decltype(&name)>(Function(#name))

extern "C" {

const utf8proc_property_t* utf8proc_get_property(utf8proc_int32_t c) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_get_property);
  if (library_function) return library_function(c);
  static const utf8proc_property_t kNone = [] {
    utf8proc_property_t none{};
    none.casefold_seqindex = UINT16_MAX;
    none.uppercase_seqindex = UINT16_MAX;
    none.lowercase_seqindex = UINT16_MAX;
    none.titlecase_seqindex = UINT16_MAX;
    none.decomp_seqindex = UINT16_MAX;
    none.comb_index = UINT16_MAX;
    return none;
  }();
  return &kNone;
}

utf8proc_ssize_t utf8proc_decompose_char(utf8proc_int32_t c, utf8proc_int32_t* into, utf8proc_ssize_t size,
                                         utf8proc_option_t options, int* last_boundclass) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_decompose_char);
  if (library_function) return library_function(c, into, size, options, last_boundclass);
  if (size > 0) into[0] = c;
  return 1;
}

utf8proc_bool utf8proc_grapheme_break_stateful(utf8proc_int32_t first, utf8proc_int32_t second,
                                               utf8proc_int32_t* state) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_grapheme_break_stateful);
  return library_function ? library_function(first, second, state) : true;
}

utf8proc_int32_t utf8proc_tolower(utf8proc_int32_t c) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_tolower);
  return library_function ? library_function(c) : c;
}

utf8proc_int32_t utf8proc_toupper(utf8proc_int32_t c) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_toupper);
  return library_function ? library_function(c) : c;
}

utf8proc_int32_t utf8proc_totitle(utf8proc_int32_t c) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_totitle);
  return library_function ? library_function(c) : c;
}

utf8proc_category_t utf8proc_category(utf8proc_int32_t c) {
  TOMELOOM_LIBRARY_FUNCTION(utf8proc_category);
  return library_function ? library_function(c) : UTF8PROC_CATEGORY_CN;
}

}  // extern "C"
