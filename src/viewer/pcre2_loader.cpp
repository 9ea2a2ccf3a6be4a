// PCRE2, loaded the first time a regular expression is compiled: a pager
// that is never asked for one neither maps nor relocates the library at
// start (some 100 KiB of it resident, and its start-up work). Each function
// the viewer calls stands here under the library's own name and hands on to
// the library's; without the library a compile fails with the message below
// and the rest are never reached with anything but null.

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

// Must stand before pcre2.h: it makes the header turn each plain name into the 8-bit one, so
// pcre2_compile below in fact declares and defines pcre2_compile_8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

constexpr const char kLibrary[] = "libpcre2-8.so.0";
constexpr int kNoLibrary = -10000;  // an error number of none of PCRE2's own

// The library is opened by the first call from whichever wrapper comes first, and the handle is
// kept for the rest of the run. A failed open is kept too and not tried again. RTLD_NOW resolves
// the library's symbols here, so that an unusable library shows up as null now and not in the
// middle of a search.
void* Function(const char* name) {
  static void* const library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace

#define TOMELOOM_NAME2(name) #name
#define TOMELOOM_NAME(name) TOMELOOM_NAME2(name)
// The argument is expanded before it is put in, so the text given to dlsym is "pcre2_compile_8"; a
// # applied here directly would give "pcre2_compile", the name without its width. decltype takes
// the pointer's type from the wrapper itself, which keeps the two signatures alike. Being static,
// the pointer is looked up once in each wrapper, and a null is kept as well.
#define TOMELOOM_LIBRARY_FUNCTION(name) \
  static const auto library_function = reinterpret_cast<decltype(&name)>(Function(TOMELOOM_NAME(name)))

extern "C" {

pcre2_compile_context* pcre2_compile_context_create(pcre2_general_context* general) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_compile_context_create);
  return library_function ? library_function(general) : nullptr;
}

int pcre2_set_newline(pcre2_compile_context* context, uint32_t newline) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_set_newline);
  return library_function ? library_function(context, newline) : kNoLibrary;
}

pcre2_code* pcre2_compile(PCRE2_SPTR pattern, PCRE2_SIZE length, uint32_t options, int* error,
                          PCRE2_SIZE* error_offset, pcre2_compile_context* context) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_compile);
  // Without the function, both outputs are still set, as a caller reads them after a null result;
  // the number leads pcre2_get_error_message to its own text.
  if (library_function) return library_function(pattern, length, options, error, error_offset, context);
  *error = kNoLibrary;
  *error_offset = 0;
  return nullptr;
}

// With no library no context was ever made, so there is nothing to free; the other free functions
// follow the same rule.
void pcre2_compile_context_free(pcre2_compile_context* context) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_compile_context_free);
  if (library_function) library_function(context);
}

int pcre2_get_error_message(int error, PCRE2_UCHAR* buffer, PCRE2_SIZE size) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_get_error_message);
  // kNoLibrary is tested first because the library, even when loaded, has no text for that number.
  if (error != kNoLibrary && library_function) return library_function(error, buffer, size);
  static const char kMessage[] = "the regular-expression library (libpcre2-8.so.0) cannot be loaded";
  // Leaves before size - 1, which would wrap round to a huge length at 0.
  if (size == 0) return PCRE2_ERROR_NOMEMORY;
  // Cuts the text to leave room for the closing zero: a size of 20 copies 19 characters, puts the
  // zero at buffer[19] and returns 19.
  const size_t length = std::min(sizeof kMessage - 1, static_cast<size_t>(size - 1));
  std::memcpy(buffer, kMessage, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

int pcre2_jit_compile(pcre2_code* code, uint32_t options) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_jit_compile);
  return library_function ? library_function(code, options) : PCRE2_ERROR_JIT_BADOPTION;
}

pcre2_match_data* pcre2_match_data_create_from_pattern(const pcre2_code* code, pcre2_general_context* general) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_match_data_create_from_pattern);
  return library_function ? library_function(code, general) : nullptr;
}

pcre2_match_context* pcre2_match_context_create(pcre2_general_context* general) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_match_context_create);
  return library_function ? library_function(general) : nullptr;
}

pcre2_jit_stack* pcre2_jit_stack_create(PCRE2_SIZE start, PCRE2_SIZE most, pcre2_general_context* general) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_jit_stack_create);
  return library_function ? library_function(start, most, general) : nullptr;
}

void pcre2_jit_stack_assign(pcre2_match_context* context, pcre2_jit_callback callback, void* data) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_jit_stack_assign);
  if (library_function) library_function(context, callback, data);
}

void pcre2_match_data_free(pcre2_match_data* data) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_match_data_free);
  if (library_function) library_function(data);
}

void pcre2_match_context_free(pcre2_match_context* context) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_match_context_free);
  if (library_function) library_function(context);
}

void pcre2_jit_stack_free(pcre2_jit_stack* stack) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_jit_stack_free);
  if (library_function) library_function(stack);
}

void pcre2_code_free(pcre2_code* code) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_code_free);
  if (library_function) library_function(code);
}

// Without the library the answer is an ordinary "no match", so a search loop ends as it would at
// the end of the text.
int pcre2_match(const pcre2_code* code, PCRE2_SPTR subject, PCRE2_SIZE length, PCRE2_SIZE start, uint32_t options,
                pcre2_match_data* data, pcre2_match_context* context) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_match);
  return library_function ? library_function(code, subject, length, start, options, data, context)
                          : PCRE2_ERROR_NOMATCH;
}

PCRE2_SIZE* pcre2_get_ovector_pointer(pcre2_match_data* data) {
  TOMELOOM_LIBRARY_FUNCTION(pcre2_get_ovector_pointer);
  return library_function ? library_function(data) : nullptr;
}

}  // extern "C"
