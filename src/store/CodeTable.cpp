// The code table (KEYN) that every agency database carries. Texts are at most
// 20 bytes of UTF-8 (six Chinese characters).
#include "store/Schema.h"

namespace wm::schema {

const std::vector<CodeRow>& CodeTable() {
  static const std::vector<CodeRow> rows = {
      // C1 identity kind
      {"C1", "1", "公務人員"},
      {"C1", "2", "教育人員"},
      {"C1", "3", "軍職人員"},
      // C2 government level
      {"C2", "A", "中央政府"},
      {"C2", "B", "省市政府"},
      {"C2", "C", "縣市政府"},
      {"C2", "D", "鄉鎮市公所"},
      {"C2", "E", "公營事業機構"},
      // C3 change kind
      {"C3", "1", "俸點變更"},
      {"C3", "2", "人員加入"},
      {"C3", "3", "人員退離"},
      {"C3", "4", "其他異動"},
      {"C3", "A", "育嬰全額自繳"},
      // C4 reasons of a salary-point change
      {"C4", "A", "晉級"},
      {"C4", "B", "升等"},
      {"C4", "C", "調任"},
      {"C4", "D", "降級"},
      {"C4", "E", "考績晉級"},
      {"C4", "F", "俸點更正"},
      {"C4", "G", "其他"},
      // C5 reasons of joining
      {"C5", "A", "初任實習"},
      {"C5", "B", "轉調"},
      {"C5", "C", "初任"},
      {"C5", "D", "再任"},
      {"C5", "E", "復職"},
      {"C5", "F", "留停復職"},
      {"C5", "G", "其他"},
      // C6 reasons of leaving
      {"C6", "A", "轉調"},
      {"C6", "B", "退休"},
      {"C6", "C", "資遣"},
      {"C6", "D", "死亡"},
      {"C6", "E", "辭職"},
      {"C6", "F", "免職"},
      {"C6", "G", "育嬰留職停薪"},
      {"C6", "H", "其他"},
      {"C6", "Z", "退離後變俸"},
      // C7 reasons of other changes
      {"C7", "A", "身分證號更正"},
      {"C7", "B", "姓名變更"},
      {"C7", "C", "出生日期更正"},
      // C8 salary-point kind
      {"C8", "1", "俸點"},
      {"C8", "2", "薪點"},
      {"C8", "3", "軍職俸點"},
  };
  return rows;
}

}  // namespace wm::schema
