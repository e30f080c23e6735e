// Code page 437 frame characters, as the bytes the console cells hold.
#pragma once

namespace screen::box {

inline constexpr char kDoubleTopLeft = '\xC9';     // 201
inline constexpr char kDoubleTopRight = '\xBB';    // 187
inline constexpr char kDoubleBottomLeft = '\xC8';  // 200
inline constexpr char kDoubleBottomRight = '\xBC'; // 188
inline constexpr char kDoubleHorizontal = '\xCD';  // 205
inline constexpr char kDoubleVertical = '\xBA';    // 186
inline constexpr char kTeeLeft = '\xC7';           // 199, double vertical meets single horizontal
inline constexpr char kTeeRight = '\xB6';          // 182
inline constexpr char kSingleHorizontal = '\xC4';  // 196

} // namespace screen::box
