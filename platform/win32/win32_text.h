#pragma once

// UTF-8, as the rest of the program speaks it, to and from Windows' UTF-16.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace norvex::win32 {

inline std::wstring toWide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring text(length > 0 ? std::size_t(length) : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
  return text;
}

inline std::string toUtf8(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(std::size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace norvex::win32
