#include "string_table.h"

namespace tarvex {

namespace {

struct Entry {
    int id;
    std::string_view text;
};

// Folder names end with '/', the separator of this platform.
constexpr Entry Table[] = {
    {20000, "Tarvex 已经运行了 !"},
    {20001, "分析文件: "},
    {20002, "不能清空临时文件夹"},
    {20003, "不能创建新的 ZIP 文件"},
    {20004, "没有发现: "},
    {20005, "不能替换旧的 ZIP 文件"},
    {20006, "完成: %d%%"},
    {20007, "拖入一些 ZIP 文件..."},
    {20008, "错误"},
    {20009, "外部压缩 (%u 中的 %u) 文件: "},
    {20010, "外部压缩失败"},
    {20011, "文件"},
    {20012, "节约字节"},
    {20013, "tarvex.ini"},
    {20014, "内部压缩文件: "},
    {20015, "内部压缩文件失败"},
    {20016, "无或错误 "},
    {20017, "tarvex.log"},
    {20018, "完成"},
    {20019, "是否退出 Tarvex?"},
    {20020, " (%.1f%%)"},
    {20021, "剩余文件: "},
    {20022, "估计剩余时间: %02d:%02d:%02d"},
    {20023, "节约字节: "},
    {20024, "  |  "},
    {20025, "状况"},
    {20026, "你是否想要停止 ?\n\n如果是, Tarvex 将在完成当前文件.\n之后关闭软件."},
    {20027, ">Tarvex<     汉化：Qelo"},
    {20028, ".cm_t"},
    {20029, ".cm_old"},
    {20030, "_ext_%03u/"},
    {20031, "_intern/"},
    {20032, "_unzip/"},
    {20033, "你总共节约了 %s 字节."},
    {20034, "解压缩文件: "},
    {20035, "解压缩文件失败"},
    {20036, "更新文件: "},
    {20037, "暂停模式已启用. 要禁用它请再次点击!"},
    {20038, "暂停中..."},
    {20039, "文件已跳过. 它是存档属性的."},
    {20040, "文件已跳过. 它是只读属性的."},
    {20041, "SKIPPED-A"},
    {20042, "SKIPPED-R"},
};

} // namespace

std::string_view LoadText(int id) {
    for (const Entry& entry : Table)
        if (entry.id == id)
            return entry.text;
    return {};
}

} // namespace tarvex
