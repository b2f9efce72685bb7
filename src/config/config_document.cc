/*
 * Looks up configuration values by key and judges their truth. config_flag goes through find_key,
 * so it also throws on a document that is not an object, and it passes a value it finds to
 * counts_as_true. A key present with null therefore reads as false even when `absent` is true.
 */
#include "config/config_document.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace orvane {

bool counts_as_true(const ConfigDocument& value) {
  switch (value.type()) {
    case ConfigDocument::value_t::null:
      return false;
    case ConfigDocument::value_t::boolean:
      return value.get<bool>();
    case ConfigDocument::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case ConfigDocument::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case ConfigDocument::value_t::number_float:
      return value.get<double>() != 0.0;
    case ConfigDocument::value_t::string:
      // json::empty() is false for every string; the text itself decides.
      return !value.get_ref<const std::string&>().empty();
    case ConfigDocument::value_t::array:
    case ConfigDocument::value_t::object:
      return !value.empty();
    case ConfigDocument::value_t::binary:
      return !value.get_binary().empty();
    case ConfigDocument::value_t::discarded:
      return false;
  }
  return false;
}

const ConfigDocument* find_key(const ConfigDocument& object, std::string_view key) {
  if (!object.is_object()) {
    throw std::runtime_error(fmt::format("配置文档不是 JSON 对象 ({})，无法读取键 \"{}\"", object.type_name(), key));
  }
  const auto it = object.find(std::string(key));
  // The pointer leads into `object` itself, so it holds only while that document lives and no keys
  // are added or removed.
  return it == object.end() ? nullptr : &*it;
}

bool config_flag(const ConfigDocument& object, std::string_view key, bool absent) {
  const ConfigDocument* value = find_key(object, key);
  return value ? counts_as_true(*value) : absent;
}

}  // namespace orvane
