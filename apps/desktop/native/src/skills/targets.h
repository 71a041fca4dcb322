// The coding agents that skills are installed for, and their skills folders under the home
// folder. Install, uninstall, the local manifest snapshot and agent detection share this table.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrovale::app::skills {

struct SkillTarget {
  std::string_view id;
  // Relative to the home folder, appended as one piece.
  std::string_view folder;
};

inline constexpr std::array kSkillTargets{
    SkillTarget{"own", ".velk/skills"},
    SkillTarget{"claude_code", ".claude/skills"},
    SkillTarget{"codex", ".codex/skills"},
    SkillTarget{"gemini", ".gemini/skills"},
};

// The row whose id is exactly `id` (case and spaces count), or nullptr.
inline const SkillTarget* find_skill_target(std::string_view id) {
  const auto* row = std::find_if(kSkillTargets.begin(), kSkillTargets.end(),
                                 [id](const SkillTarget& t) { return t.id == id; });
  return row == kSkillTargets.end() ? nullptr : row;
}

}  // namespace kestrovale::app::skills
