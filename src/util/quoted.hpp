#pragma once
// The escaped quoted form used in diagnostics and one error text: "C:\\Games\\DayZ",
// ["a", "b"], {"k": "v"}.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

std::string quoted(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);
std::string quoted_list(const std::vector<std::string>& items);
std::string quoted_map(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace orven
