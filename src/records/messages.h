// The program's console texts, in Shift-JIS as the machine prints them.
#pragma once

// "Shadink rel.2α1 for UD-0608R､SD-510C､ArtPad"; its first 16 bytes also
// identify the settings file.
inline constexpr char banner_text[] = "Shadink rel.2\x83\xBF"
                                      "1 for UD-0608R\xA4SD-510C\xA4"
                                      "ArtPad";
inline constexpr char credit_text[] = "  -- pressure-sensitive grays, by the Shadink developers";

// The nine lines of the usage text.
inline constexpr const char* usage_lines[] = {
    ">shadink [nnn1[nnn2]] [/SPEED] [/SEPA] [/DELTA] [/SD|/UD|/AP]",
    // "  nnn1   :(1-100)最小筆圧ｶｯﾄ\t\t省略時\t4"
    "  nnn1   :(1-100)\x8D\xC5\x8F\xAC\x95M\x88\xB3\xB6\xAF\xC4\t\t\x8F\xC8\x97\xAA\x8E\x9E\t4",
    // "  nnn2   :(1-100)最大筆圧ｶｯﾄ\t\t\t0"
    "  nnn2   :(1-100)\x8D\xC5\x91\xE5\x95M\x88\xB3\xB6\xAF\xC4\t\t\t0",
    // "  /SPEED :スピード優先\t\t\t\t画質優先"
    "  /SPEED :\x83X\x83s\x81[\x83h\x97"
    "D\x90\xE6\t\t\t\t\x89\xE6\x8E\xBF\x97"
    "D\x90\xE6",
    // "  /SEPA  :明色暗色ペンの設定を､独立する\t\t同じにする"
    "  /SEPA  :\x96\xBE\x90"
    "F\x88\xC3\x90"
    "F\x83y\x83\x93\x82\xCC\x90\xDD\x92\xE8\x82\xF0\xA4\x93\xC6\x97\xA7\x82\xB7\x82\xE9\t\t\x93\xAF"
    "\x82\xB6\x82\xC9\x82\xB7\x82\xE9",
    // "  /DELTA :座標拾得を相対モードにする\t\t絶対モード"
    "  /DELTA :\x8D\xC0\x95W\x8F"
    "E\x93\xBE\x82\xF0\x91\x8A\x91\xCE\x83\x82\x81["
    "\x83h\x82\xC9\x82\xB7\x82\xE9\t\t\x90\xE2\x91\xCE"
    "\x83\x82\x81[\x83h",
    // "  /SD    :強制的にSDﾓｰﾄﾞにする\t\t\t自動認識"
    "  /SD    "
    ":\x8B\xAD\x90\xA7\x93I\x82\xC9SD\xD3\xB0\xC4\xDE\x82\xC9\x82\xB7\x82\xE9\t\t\t\x8E\xA9"
    "\x93\xAE\x94"
    "F\x8E\xAF",
    // "  /UD    :強制的にUDﾓｰﾄﾞにする\t\t\t自動認識"
    "  /UD    "
    ":\x8B\xAD\x90\xA7\x93I\x82\xC9UD\xD3\xB0\xC4\xDE\x82\xC9\x82\xB7\x82\xE9\t\t\t\x8E\xA9"
    "\x93\xAE\x94"
    "F\x8E\xAF",
    // "  /AP    :強制的にAPﾓｰﾄﾞにする\t\t\t自動認識"
    "  /AP    :\x8B\xAD\x90\xA7\x93I\x82\xC9"
    "AP\xD3\xB0\xC4\xDE\x82\xC9\x82\xB7\x82\xE9\t\t\t\x8E\xA9\x93\xAE\x94"
    "F\x8E\xAF",
};

// "メモリが足りないのぉ.. ｼｸｼｸ"
inline constexpr char no_memory_text[] =
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xC8\x82\xA2\x82\xCC\x82\xA7.. "
    "\xBC\xB8\xBC\xB8";
// "ﾀﾌﾞﾚｯﾄとお話しできないのぉ.. ｼｸｼｸ"
inline constexpr char no_tablet_text[] =
    "\xC0\xCC\xDE\xDA\xAF\xC4\x82\xC6\x82\xA8\x98"
    "b\x82\xB5\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x82\xCC\x82\xA7.. "
    "\xBC\xB8\xBC\xB8";
// "UD-???､SD-???､ArtPadじゃないのぉ.. ｼｸｼｸ"
inline constexpr char unknown_tablet_text[] =
    "UD-???\xA4SD-???\xA4"
    "ArtPad\x82\xB6\x82\xE1\x82\xC8\x82\xA2\x82\xCC\x82\xA7.. "
    "\xBC\xB8\xBC\xB8";
// "使用状態を記録できなかったのぉ.. ｼｸｼｸ"
inline constexpr char settings_not_saved_text[] =
    "\x8Eg\x97p\x8F\xF3\x91\xD4\x82\xF0\x8BL\x98^\x82\xC5\x82\xAB\x82\xC8\x82\xA9\x82\xC1\x82\xBD"
    "\x82\xCC\x82\xA7.. \xBC\xB8\xBC\xB8";
