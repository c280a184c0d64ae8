#pragma once

#include <string>

// The programs hold text as UTF-8; Windows takes and gives names as UTF-16.
namespace merlan {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace merlan
