/*
 * Produces JSON text in two ways. JsonWriter appends directly to a string and keeps one flag per
 * open container that says whether a comma is due. JsonValue holds a tree that Write walks into a
 * writer, and Text returns the result. Writer callers must pair each Begin with its End and,
 * inside an object, call Key before each value; the writer does not check either.
 */
#include "cli/Json.h"

#include <cstdio>

namespace wm::cli {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// A value right after a key takes no comma. Any other value, and any key, gets a comma unless it
// is the first in its container. At top level no container is open, so no comma is ever written.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    // For example, in [1,2] the flag is true at 1, so no comma is written and the flag is cleared;
    // 2 then gets the comma.
    if (!first_.back()) out_ += ",";
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += "{";
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += "}";
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += "[";
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += "]";
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonString(name) + ":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  out_ += JsonString(value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonValue& JsonValue::Set(std::string name, JsonValue value) {
  // Set always appends, so setting one name twice writes that key twice; operator[] finds only the
  // first.
  members_.emplace_back(std::move(name), std::move(value));
  return *this;
}

JsonValue& JsonValue::Add(JsonValue value) {
  elements_.push_back(std::move(value));
  return *this;
}

// The search is linear over the members in insertion order.
JsonValue& JsonValue::operator[](const std::string& name) {
  for (auto& m : members_)
    if (m.first == name) return m.second;
  members_.emplace_back(name, JsonValue());
  return members_.back().second;
}

void JsonValue::Write(JsonWriter& w) const {
  switch (type_) {
    case Type::Null:
      w.Null();
      break;
    case Type::Bool:
      // A bool is kept in int_ and read back as nonzero.
      w.Bool(int_ != 0);
      break;
    case Type::Int:
      w.Int(int_);
      break;
    case Type::String:
      w.String(text_);
      break;
    case Type::Array:
      w.BeginArray();
      for (const JsonValue& e : elements_) e.Write(w);
      w.EndArray();
      break;
    case Type::Object:
      w.BeginObject();
      for (const auto& [name, value] : members_) {
        w.Key(name);
        value.Write(w);
      }
      w.EndObject();
      break;
  }
}

std::string JsonValue::Text() const {
  JsonWriter w;
  Write(w);
  return w.str();
}

}  // namespace wm::cli
