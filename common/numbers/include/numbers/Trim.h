#pragma once

#include <cstddef>
#include <string_view>

namespace corvane_sim {

// `text` without the spaces and tabs at either end.
constexpr std::string_view Trim(std::string_view text)
{
    // A loop, not find_first_not_of, which calls memchr for every character.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) {
        ++first;
    }
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    return text.substr(first, last - first);
}

}  // namespace corvane_sim
