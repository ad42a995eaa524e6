#pragma once
// Just enough JSON for the command's output: a writer that builds one value
// (objects, arrays, strings, integers, booleans) into a string.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wm::cli {

// The text as a JSON string literal (UTF-8 passes through; control
// characters, '"' and '\' are escaped).
std::string JsonString(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The member name of the next value (inside an object).
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Shorthands for a member.
  JsonWriter& Member(std::string_view name, std::string_view value) { return Key(name).String(value); }
  JsonWriter& Member(std::string_view name, const char* value) { return Key(name).String(value); }
  JsonWriter& Member(std::string_view name, int64_t value) { return Key(name).Int(value); }
  JsonWriter& Member(std::string_view name, int value) { return Key(name).Int(value); }
  JsonWriter& Member(std::string_view name, size_t value) { return Key(name).Int(static_cast<int64_t>(value)); }
  JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }

  const std::string& str() const { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

// One JSON value held as a tree, for results that are built first and
// printed later (objects keep their members in the order they were set).
class JsonValue {
 public:
  enum class Type { Null, Bool, Int, String, Array, Object };
  JsonValue() = default;
  JsonValue(bool b) : type_(Type::Bool), int_(b) {}
  JsonValue(int v) : type_(Type::Int), int_(v) {}
  JsonValue(int64_t v) : type_(Type::Int), int_(v) {}
  JsonValue(size_t v) : type_(Type::Int), int_(static_cast<int64_t>(v)) {}
  JsonValue(std::string v) : type_(Type::String), text_(std::move(v)) {}
  JsonValue(std::string_view v) : type_(Type::String), text_(v) {}
  JsonValue(const char* v) : type_(Type::String), text_(v) {}
  static JsonValue Array() { return JsonValue(Type::Array); }
  static JsonValue Object() { return JsonValue(Type::Object); }

  // An object's member (appended); returns *this for chaining.
  JsonValue& Set(std::string name, JsonValue value);
  // An array's element (appended).
  JsonValue& Add(JsonValue value);
  // The member of that name (an object), added as null when absent.
  JsonValue& operator[](const std::string& name);

  Type type() const { return type_; }
  void Write(JsonWriter& w) const;
  // The compact JSON text.
  std::string Text() const;

 private:
  explicit JsonValue(Type t) : type_(t) {}
  Type type_ = Type::Null;
  int64_t int_ = 0;
  std::string text_;
  std::vector<std::pair<std::string, JsonValue>> members_;  // objects
  std::vector<JsonValue> elements_;                         // arrays
};

}  // namespace wm::cli
