#pragma once

// Libraries loaded when first needed rather than linked, so that a desktop
// without them still runs Norvex. A library once loaded stays: its threads or
// state may outlive our last call into it.

#include <optional>
#include <span>

namespace norvex::x11 {

// Fills a table of function pointers from one library, by name.
class SymbolBinder {
 public:
  explicit SymbolBinder(void* library) : library_(library) {}

  template <typename Function>
  bool operator()(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(lookUp(name));
    return function != nullptr;
  }

 private:
  void* lookUp(const char* name) const;
  void* library_;
};

void* openRunTimeLibrary(const char* name);
void closeRunTimeLibrary(void* library);

// The table bindAll(SymbolBinder&, Table&) fills from the first of names that
// opens and has every function it asks for; nullopt when none does.
template <typename Table, typename BindAll>
std::optional<Table> loadAtRunTime(std::span<const char* const> names, BindAll bindAll) {
  for (const char* name : names) {
    void* library = openRunTimeLibrary(name);
    if (!library) continue;
    Table table;
    if (bindAll(SymbolBinder(library), table)) return table;
    closeRunTimeLibrary(library);  // never called into
  }
  return std::nullopt;
}

}  // namespace norvex::x11
