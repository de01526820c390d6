// The JSON reader on any bytes: a text it takes is walked whole through
// every accessor, and one it refuses names a byte within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "json/json_reader.h"

namespace {

// Every value under `value`, each read as what it is; nesting never deeper
// than the reader allows.
void walk(const json::Document& document, json::Value value, int depth) {
  if (depth > json::kMaxDepth + 1) std::abort();
  long long number;
  bool truth;
  char text[64];
  switch (document.kind(value)) {
    case json::Kind::none:
      std::abort();
    case json::Kind::number:
      (void)document.integer(value, &number);
      break;
    case json::Kind::boolean:
      if (!document.boolean(value, &truth)) std::abort();
      break;
    case json::Kind::string:
      (void)document.copyString(value, text, sizeof text);
      (void)document.stringIs(value, "name");
      break;
    case json::Kind::array:
      for (json::Value item = document.first(value); item;
           item = document.next(item))
        walk(document, item, depth + 1);
      break;
    case json::Kind::object:
      for (json::Value name = document.first(value); name;
           name = document.next(name)) {
        if (document.kind(name) != json::Kind::string) std::abort();
        walk(document, document.valueOf(name), depth + 1);
      }
      (void)document.member(value, "files");
      break;
    case json::Kind::null:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  json::Document document;
  json::Error error;
  const char* text = reinterpret_cast<const char*>(data);
  if (document.parse(text, size, &error)) {
    walk(document, document.root(), 1);
  } else if (error.offset > size || error.line == 0 || error.column == 0 ||
             error.problem == json::Problem::none) {
    std::abort();
  }
  return 0;
}
