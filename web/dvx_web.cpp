// The page's way into the format library, as plain exported functions (no
// embind: its generated glue needs eval, which the page's security policy
// forbids). The page copies each dropped file into memory it takes with
// dvx_alloc and hands it over with dvx_add_file; answers are JSON text
// that stays readable until the next call (dvx_answer, dvx_answer_length);
// a restored file is a view of the module's memory, copied by the page
// before the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "web/set_session.h"

namespace {

struct Module {
  std::vector<dvx::web::DroppedFile> pending;
  dvx::web::SetSession session;
  std::string answer;
};

Module& State() {
  static Module module;
  return module;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* dvx_alloc(size_t bytes) {
  return static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
}

EMSCRIPTEN_KEEPALIVE void dvx_free(uint8_t* bytes) {
  std::free(bytes);
}

// Takes a file dropped: its name (UTF-8) and bytes, both from dvx_alloc; the
// bytes are copied and both may be freed after.
EMSCRIPTEN_KEEPALIVE void dvx_add_file(const char* name, size_t nameLength, const uint8_t* bytes,
                                       size_t length) {
  dvx::web::DroppedFile file;
  file.name.assign(name, nameLength);
  file.bytes.assign(bytes, bytes + length);
  State().pending.push_back(std::move(file));
}

// SetSession::Find over the files added since the last call.
EMSCRIPTEN_KEEPALIVE void dvx_find() {
  Module& m = State();
  m.answer = m.session.Find(std::move(m.pending));
  m.pending.clear();
}

EMSCRIPTEN_KEEPALIVE void dvx_open(const char* setName, size_t length) {
  State().answer = State().session.Open(std::string(setName, length));
}

EMSCRIPTEN_KEEPALIVE void dvx_step(unsigned blocks) {
  State().answer = State().session.Step(blocks);
}

EMSCRIPTEN_KEEPALIVE void dvx_report() {
  State().answer = State().session.Report();
}

EMSCRIPTEN_KEEPALIVE const char* dvx_answer() {
  return State().answer.c_str();
}

EMSCRIPTEN_KEEPALIVE size_t dvx_answer_length() {
  return State().answer.size();
}

// Where file `index`'s restored bytes lie, and how many there are.
EMSCRIPTEN_KEEPALIVE const uint8_t* dvx_file_bytes(unsigned index) {
  return State().session.FileBytes(index).data();
}

EMSCRIPTEN_KEEPALIVE size_t dvx_file_length(unsigned index) {
  return State().session.FileBytes(index).size();
}

}  // extern "C"
