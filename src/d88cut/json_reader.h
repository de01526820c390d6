// Reading a JSON document, such as a run's manifest, into a tree of nodes
// the document owns. Integers only (no fractions or exponents): what the
// manifest holds.
#pragma once

#include <cstddef>

struct JsonNode {
  enum class Kind { null, boolean, integer, string, array, object };
  Kind kind;
  long long integer;  // also 1 or 0 for a boolean
  const char* text;   // a string's UTF-8, NUL-terminated
  const char* key;    // the member's name, in an object
  JsonNode* first;    // an array's or object's first element
  JsonNode* next;     // the next element of the same array or object
};

class JsonDocument {
 public:
  JsonDocument() = default;
  ~JsonDocument();
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // False when the text is no single JSON value (or memory ran out).
  bool parse(const char* text, std::size_t size);
  const JsonNode* root() const { return top; }

 private:
  struct Block;
  void* allocate(std::size_t size);
  friend struct JsonParser;

  Block* blocks = nullptr;
  JsonNode* top = nullptr;
};

// The object's member of that name, or null.
const JsonNode* jsonMember(const JsonNode* object, const char* key);

// The node when it is of that kind, else null.
const JsonNode* jsonOfKind(const JsonNode* node, JsonNode::Kind kind);
