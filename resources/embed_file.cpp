// Build-time tool: writes a C++ source that holds a file's bytes as constant data.
//   embed_file <input> <output.cpp> <function name>
// The function returns the bytes as std::span<const std::uint8_t>.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_file <input> <output.cpp> <function>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_file: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "embed_file: cannot write %s\n", argv[2]);
    return 1;
  }
  const std::string name = argv[3];
  std::fprintf(out, "#include <cstdint>\n#include <span>\n\nnamespace norvex {\nnamespace {\n");
  std::fprintf(out, "alignas(16) constexpr std::uint8_t kBytes[%zu] = {\n",
               bytes.empty() ? 1 : bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(out, "%u,%s", bytes[i], (i % 24 == 23) ? "\n" : "");
  if (bytes.empty()) std::fprintf(out, "0");
  std::fprintf(out, "};\n}  // namespace\n\nstd::span<const std::uint8_t> %s() {\n", name.c_str());
  std::fprintf(out, "  return {kBytes, %zu};\n}\n\n}  // namespace norvex\n", bytes.size());
  return std::fclose(out) == 0 ? 0 : 1;
}
