/*
 * Holds the program's user-facing texts as numbered rows, each with the program's own Chinese
 * wording and an English wording, and decides which of the two the front ends show. Lookups by id
 * scan the table, and an id with no row yields an empty view. LanguageFromEnvironment reads the
 * locale variables in the C library's order and lets a LANGUAGE list decide first unless the
 * locale is plain C or POSIX. ShownText prefers texts a front end installed with SetShownTexts,
 * then falls back to the table in the shown language. SetShownLanguage discards those installed
 * texts, so set the language first and then the texts.
 */
#include "string_table.h"

#include <cstdlib>
#include <map>

namespace tarvex {

namespace {

// One row of the table, keyed by id. Both views point at string literals, so they stay valid for
// the whole run and can be returned without copying. Within a row the two texts carry the same
// placeholders in the same order, for example %u twice in 20009 and %s three times in 20405. That
// lets the caller pass either column to the same formatting call.
struct Entry {
    int id;
    std::string_view text;    // the program's own text
    std::string_view english; // what a user of any other language reads
};

// Folder names end with '/', the separator of this platform. Names of files
// and folders, suffixes and the SKIPPED statuses read the same in every
// language.
constexpr Entry Table[] = {
    {20000, "Tarvex 已经运行了 !", "Tarvex is already running!"},
    {20001, "分析文件: ", "Analysing: "},
    {20002, "不能清空临时文件夹", "Cannot empty the scratch folder"},
    {20003, "不能创建新的 ZIP 文件", "Cannot create the new ZIP file"},
    {20004, "没有发现: ", "Not found: "},
    {20005, "不能替换旧的 ZIP 文件", "Cannot replace the old ZIP file"},
    {20006, "完成: %d%%", "Done: %d%%"},
    {20007, "拖入一些 ZIP 文件...", "Drop some ZIP files here..."},
    {20008, "错误", "Error"},
    {20009, "外部压缩 (%u 中的 %u) 文件: ", "External packing (%u of %u): "},
    {20010, "外部压缩失败", "External packing failed"},
    {20011, "文件", "File"},
    {20012, "节约字节", "Bytes saved"},
    {20013, "tarvex.ini", "tarvex.ini"},
    {20014, "内部压缩文件: ", "Packing internally: "},
    {20015, "内部压缩文件失败", "Internal packing failed"},
    {20016, "无或错误 ", "Missing or wrong: "},
    {20017, "tarvex.log", "tarvex.log"},
    {20018, "完成", "Done"},
    {20019, "是否退出 Tarvex?", "Quit Tarvex?"},
    {20020, " (%.1f%%)", " (%.1f%%)"},
    {20021, "剩余文件: ", "Files left: "},
    {20022, "估计剩余时间: %02d:%02d:%02d", "Time left: %02d:%02d:%02d"},
    {20023, "节约字节: ", "Bytes saved: "},
    {20024, "  |  ", "  |  "},
    {20025, "状况", "Status"},
    {20026, "你是否想要停止 ?\n\n如果是, Tarvex 将在完成当前文件.\n之后关闭软件.",
     "Do you want to stop?\n\nIf so, Tarvex closes once it has\nfinished the current file."},
    {20027, ">Tarvex<     汉化：Qelo", "Tarvex"},
    {20028, ".cm_t", ".cm_t"},
    {20029, ".cm_old", ".cm_old"},
    {20030, "_ext_%03u/", "_ext_%03u/"},
    {20031, "_intern/", "_intern/"},
    {20032, "_unzip/", "_unzip/"},
    {20033, "你总共节约了 %s 字节.", "You saved %s bytes in all."},
    {20034, "解压缩文件: ", "Extracting: "},
    {20035, "解压缩文件失败", "Extracting failed"},
    {20036, "更新文件: ", "Updating: "},
    {20037, "暂停模式已启用. 要禁用它请再次点击!",
     "Pause mode is on. Click again to switch it off!"},
    {20038, "暂停中...", "Paused..."},
    {20039, "文件已跳过. 它是存档属性的.", "File skipped. It carries the archive mark."},
    {20040, "文件已跳过. 它是只读属性的.", "File skipped. It is read-only."},
    {20041, "SKIPPED-A", "SKIPPED-A"},
    {20042, "SKIPPED-R", "SKIPPED-R"},
    {20050, "添加...", "Add..."},
    {20051, "添加 ZIP 文件或文件夹 (Ctrl+O: 文件, Ctrl+Shift+O: 文件夹)",
     "Add ZIP files or a folder (Ctrl+O: files, Ctrl+Shift+O: a folder)"},
    {20052, "添加 ZIP 文件...", "Add ZIP files..."},
    {20053, "添加文件夹...", "Add a folder..."},
    {20054, "压缩包 (%s)", "Archives (%s)"},
    {20055, "所有文件 (*)", "All files (*)"},
    {20056, "暂停: 在下一步之前停下, 再次点击继续",
     "Pause: the work halts before its next step; click again to go on"},
    {20057, "已暂停: 点击继续", "Paused: click to go on"},
    {20058,
     "你是否想要停止 ?\n\n如果是, Tarvex "
     "将在当前步骤完成后停止并关闭软件.\n尚未替换的压缩包保持原样.",
     "Do you want to stop?\n\nIf so, Tarvex stops after the current step and closes.\nAn archive "
     "not yet replaced is left as it was."},
    {20059,
     "Tarvex 已暂停.\n\n继续: 从暂停处接着工作.\n停止: "
     "在当前步骤完成后停止并关闭软件,\n尚未替换的压缩包保持原样.",
     "Tarvex is paused.\n\nResume: the work goes on where it halted.\nStop: Tarvex stops after the "
     "current step and closes;\nan archive not yet replaced is left as it was."},
    {20060, "继续", "Resume"},
    {20061, "停止", "Stop"},
    {20100, "候选压缩包缺少文件 ", "A candidate archive lacks the file "},
    {20101, "压缩包中没有文件", "The archive holds no files"},
    {20102, "压缩包中有重名文件: ", "Two files in the archive share the name: "},
    {20140, "SKIPPED-T", "SKIPPED-T"},
    {20141, "文件已跳过. 它的类型不在 ARCHIVE-TYPES 中.",
     "File skipped. Its type is not among the ARCHIVE-TYPES."},
    {20142, "压缩包带有 APK 签名块, 重新打包会使签名失效, 未改动",
     "The archive carries an APK Signing Block that re-packing would break; left as it is"},
    {20143, "压缩包的条目已按内存映射对齐 (zipalign), 重新打包会破坏对齐, 未改动",
     "The archive's entries are aligned for memory mapping (zipalign), which re-packing would "
     "break; left as it is"},
    {20144,
     "无法保持此格式的规则, 未改动: ", "The rules of this format cannot be kept; left as it is: "},
    {20145, "文件夹已跳过. 只有 WORK-RECURSIVE = 1 时才搜索文件夹.",
     "Folder skipped. Folders are searched only with WORK-RECURSIVE = 1."},
    {20146, "不能读取这个文件夹", "Cannot read the folder"},
    {20110, "拒绝 ", "refused "},
    {20111, "压缩方式无法校验", "a method that cannot be checked"},
    {20112, "CRC-32 与原文件不同", "CRC-32 differs from the original's"},
    {20113, "大小与原文件不同", "size differs from the original's"},
    {20114, "解压后内容与原文件不同", "unpacked content differs from the original's"},
    {20115, "压缩包结尾记录之后还有数据, 保持原样",
     "Bytes follow the archive's end record: left as it is"},
    {20116, "压缩包有多个结尾记录, 不同程序会读出不同内容, 保持原样",
     "More than one end record: other programs would read other contents; left as it is"},
    {20117, "压缩包中有目录未列出的数据 (条目之间的字节或隐藏的条目), 保持原样",
     "Bytes that the central directory does not list (between the entries, or a hidden "
     "entry): left as it is"},
    {20120, "另一个 Tarvex 正在处理这个压缩包, 未改动",
     "Another Tarvex is working on this archive; left as it is"},
    {20121, "压缩包有多个硬链接 (替换会把它和其他名字分开), 未改动",
     "The archive has more than one hard link (replacing it would split it from its other "
     "names); left as it is"},
    {20122, "压缩包在处理期间被别的程序改动, 未替换",
     "Another program changed the archive meanwhile; not replaced"},
    {20123, "新文件的名字已被占用, 未改动: ", "The new file's name is taken; left as it is: "},
    {20124, "没有这个文件, 或路径太长", "No such file, or the path is too long"},
    {20125, "不是 ZIP 压缩包", "Not a ZIP archive"},
    {20126, "压缩包位于 Tarvex 的临时文件夹中 (每个压缩包开始时清空), 不处理",
     "The archive lies in a scratch folder of Tarvex (emptied for every archive); not "
     "processed"},
    {20127, "压缩包中的文件夹层次太深 (超过 %u 层)",
     "Folders in the archive are nested too deep (more than %u)"},
    {20128, "程序文件夹不可写, 不能工作: ", "The work folder is not writable: "},
    {20129,
     "临时文件夹不是本用户的普通文件夹: ", "A scratch folder is not a plain folder of this user: "},
    {20130, "不能读取压缩包", "Cannot read the archive"},
    {20131, "标准输出已关闭, 结果无法报告, 不开始工作",
     "Standard output is closed: no result could be reported; nothing done"},
    {20160, "超时", "TIMED OUT"},
    {20161, "%s 用去 %s 秒处理器时间后被终止, 不参与选择",
     "%s was ended after %s processor seconds and left out of the choice"},
    {20162, "将在当前步骤完成后停止...", "Stopping after the current step..."},
    {20163, "你是否想要立即停止 ?\n\n如果是, 正在运行的压缩程序将被终止,\n当前文件保持不变.",
     "Do you want to stop at once?\n\nIf yes, the running packer is ended\nand the current file "
     "stays as it was."},
    {20164, "立即停止...", "Stopping at once..."},
    {20170, "排除", "LEFT OUT"},
    {20171, "%s 失败 (%s), 不参与选择", "%s failed (%s) and was left out of the choice"},
    {20172, "退出码 %u", "exit code %u"},
    {20173, "写出的文件超过大小限制", "it wrote a file beyond the size limit"},
    {20174, "候选压缩包无法读取", "its candidate archive cannot be read"},
    {20175, "内存不足", "out of memory"},
    {20176, "缺少文件 ", "it lacks the file "},
    {20180, "你总共可以节约 %s 字节.", "You would save %s bytes in all."},
    {20181, "压缩包所在的文件夹不能写入新文件或在此替换它, 未改动",
     "The archive's folder takes no new file or no replacement of it; left as it is"},
    {20182, "压缩包位于只读挂载的文件系统上, 未改动",
     "The archive lies on a file system mounted read-only; left as it is"},
    {20183, "压缩包或其文件夹带有不可变或仅追加属性, 未改动",
     "The archive or its folder is immutable or append-only; left as it is"},
    {20184, "不能打开实例锁, 不开始工作: ", "Cannot open the instance lock; nothing done: "},
    {20185, "不能创建临时文件夹: ", "Cannot make a scratch folder in: "},
    {20400, "不是 KEY = VALUE 形式的行 (注释以 // 开头), 已忽略: ",
     "not a KEY = VALUE line (comments start with //), ignored: "},
    {20401, "在 [TARVEX] 段之前, 已忽略: ", "before the [TARVEX] section, ignored: "},
    {20402, "未知的设置, 已忽略: ", "unknown key, ignored: "},
    {20403, "重复的设置, 只使用第一个: ", "key given again, the first one counts: "},
    {20404, "开关只能是 1 (开) 或 0 (关), 按关处理", "a switch is 1 (on) or 0 (off); taken as off"},
    {20405, "不是 %s 到 %s 之间的整数, 使用 %s", "not a whole number from %s to %s; %s is used"},
    {20406, "未知的优先级, 使用 NORMAL", "unknown priority; NORMAL is used"},
    {20407, "需要 %1 和 %2, 不开始工作", "needs %1 and %2; the work does not start"},
    {20408, "没有压缩程序, 也没有打开内部压缩: ",
     "no packer program and no built-in packer switched on: "},
    {20409, "设置文件中没有预设行: ", "no lines of this preset in the settings: "},
    {20420, "输出文件夹中已有同名文件, 没有写入",
     "the output folder holds this name already; nothing written"},
    {20421, "与前面的压缩包同名, 输出文件夹中只写入第一个",
     "an archive before it has the same name; only the first goes into the output folder"},
    {20422,
     "输出文件夹不存在或不能写入: ", "The output folder is missing or cannot be written to: "},
    {20250, "你总共节约了 %s 字节.", "You saved %s byte in all."},
    {20251, "你总共可以节约 %s 字节.", "You would save %s byte in all."},
    {20190, "保持原样", "LEFT-AS-IS"},
    {20191, "分块 gzip 文件 (BGZF, 含 BC 子字段): 索引文件指向其中的压缩偏移, 保持原样",
     "A blocked gzip file (BGZF, a BC subfield): index files point into its blocks; left as it is"},
    {20192, "文件不是 gzip 文件, 未改动", "The file is not a gzip file; left as it is"},
    {20193, "gzip 成员使用其他压缩方法或保留标志, 保持原样",
     "A gzip member uses another method or reserved flags; left as it is"},
    {20194, "gzip 成员提前结束 (文件被截断), 保持原样",
     "A gzip member ends early (the file is truncated); left as it is"},
    {20195, "gzip 成员无法解压或校验值不符, 保持原样",
     "A gzip member does not decode or its check values do not match; left as it is"},
    {20196, "最后一个 gzip 成员之后的数据不全是零, 保持原样",
     "Bytes after the last gzip member are not zeros; left as it is"},
    {20197, "内容大于可在内存中处理的大小, 保持原样",
     "Its content is larger than can be held in memory; left as it is"},
    {20198, "文件不是 PNG 文件, 未改动", "The file is not a PNG file; left as it is"},
    {20199, "PNG 文件被截断或缺少 IEND 块, 保持原样",
     "The PNG file is truncated or has no IEND chunk; left as it is"},
    {20200, "PNG 块的 CRC 不符, 保持原样", "A PNG chunk's CRC does not match; left as it is"},
    {20201, "PNG 文件的 IEND 块之后还有数据, 保持原样",
     "Bytes follow the PNG file's IEND chunk; left as it is"},
    {20202, "PNG 图像数据无法解压或 Adler-32 不符, 保持原样",
     "The PNG image data does not decode or its Adler-32 does not match; left as it is"},
    {20203, "不能生成或检验新文件, 保持原样", "Cannot build or test the new file; left as it is"},
    {20204, "不能设置压缩包的标记或时间", "Cannot set the archive's mark or time"},
    {20205, "不能把压缩包设为只读", "Cannot make the archive read-only"},
    {20206, "解压所需的内存大于整个内存预算 (MEMORY-BUDGET), 保持原样",
     "Decoding it needs more memory than the whole memory budget (MEMORY-BUDGET); left as it is"},
    {20450, "深度压缩文件: ", "Deep packing: "},
    {20451, "原条目为存储方式, 只能由存储的条目代替", "the original is stored and stays stored"},
    {20452, "保持原样 (%s): %u 个条目", "left as they are (%s): %u entries"},
    {20453, "已签名的 JAR", "a signed JAR"},
    {20454, "MANIFEST.MF 中的摘要", "a digest in MANIFEST.MF"},
    {20455, "wheel 的 RECORD 中的哈希值", "a hash in the wheel's RECORD"},
    {20456, "已签名的包", "a signed package"},
    {20457, "加密的包", "an encrypted package"},
    {20458, "深度压缩节省 %s 字节", "deep work saved %s bytes"},
    {20459, "深度压缩", "Deep"},
    {20460,
     "也压缩条目的内容本身 (内嵌的压缩包, gzip, PNG, JPEG), 按解码后的内容校验; "
     "有签名或哈希值担保的条目保持原样",
     "Also makes what the entries hold smaller (nested archives, gzip, PNG, JPEG), checked by "
     "their decoded content; entries a signature or hash vouches for stay as they are"},
    {20490,
     "工作文件夹或其上层的文件夹 (或链接) 属于其他用户, 其他用户可以替换其中的临时文件夹, "
     "不开始工作: ",
     "The work folder, a folder above it or a link on the way belongs to another user, who "
     "could swap the scratch folders in it; nothing done: "},
    {20491,
     "其他用户可以写入工作文件夹或其上层的文件夹 (且未设置粘滞位), 可以替换其中的临时文件夹, "
     "不开始工作: ",
     "Other users may write in the work folder or a folder above it (and it is not sticky), "
     "so they could swap the scratch folders in it; nothing done: "},
    {20601, "%s 中的摘要", "a digest in %s"},
    {20602, "签名文件 %s", "the signature file %s"},
    {20603, "已签名的列表 %s", "the signed list %s"},
    {20604, "查找摘要将超过 %s 字节的上限",
     "the search for digests would pass its bound of %s bytes"},
    {20605, "无法在条目中查找摘要", "the entries could not be searched for digests"},
    {20461, "不是 KEEP, FEW, CHOOSE 或 ALL, 使用 CHOOSE",
     "not KEEP, FEW, CHOOSE or ALL; CHOOSE is used"},
    {20462, "缩减 PNG", "Reduce PNG"},
    {20463,
     "PNG 图像在像素完全相同时改用更小的像素格式 (去掉全不透明的 alpha, 灰度, 调色板, 更低的位深), "
     "每个数据块保持其含义",
     "PNG images take a smaller pixel format where every pixel stays the same (an opaque alpha "
     "dropped, grey, a palette, a lower bit depth), every chunk saying the same"},
    {20464, "PNG 滤波: %s", "PNG filters: %s"},
    {20465, "PNG 缩减: %s", "PNG reduction: %s"},
    {20500, "用法: tarvex-cli [选项] [--] 压缩包.zip|文件夹...",
     "Usage: tarvex-cli [options] [--] ARCHIVE.zip|FOLDER..."},
    {20501, "请运行 'tarvex-cli --help' 查看说明.", "Try 'tarvex-cli --help'."},
    {20502, "未知的选项: ", "unknown option: "},
    {20503, "选项 %s 需要一个值", "option %s needs a value"},
    {20504, "--jobs 需要 1 到 %s 之间的整数, 而不是 '%s'",
     "--jobs needs a number from 1 to %s, not '%s'"},
    {20505, "--fast 和 --max 不能同时使用", "--fast and --max exclude each other"},
    {20506, "--output-dir 需要一个文件夹", "--output-dir needs a folder"},
    {20507,
     "没有 %s 选项: 压缩包在原处被替换 (内容不变); 要保留原文件, 请用 -o DIR 把新压缩包写到别处",
     "there is no %s option: archives are replaced where they are (what they hold unchanged); to "
     "keep the originals, write the new archives elsewhere with -o DIR"},
    {20508, "未知的选项: %s (长选项需要写全: %s)",
     "unknown option: %s (long options are written whole: %s)"},
    {20509, "没有指定压缩包", "no archive named"},
    {20510,
     "在不改变内容的前提下使 ZIP 压缩包变小.\n"
     "\n"
     "每个压缩包被解开, 由内部压缩程序和 tarvex.ini 中的每个压缩程序重新\n"
     "压缩, 然后用每个文件最小的压缩形式重建. 新压缩包经过检验后才替换原\n"
     "文件. WORK-RECURSIVE 打开时搜索文件夹. gzip 和 PNG 文件 (扩展名在\n"
     "ARCHIVE-TYPES 中) 的每个 Deflate 数据流由内部压缩程序重新压缩.\n"
     "\n"
     "选项:\n"
     "  -j, --jobs N          同时处理 N 个压缩包 (默认: 每个处理器一个)\n"
     "      --files-from FILE 从 FILE 读取更多压缩包路径 (- 表示标准输入),\n"
     "                        每行一个, 或以 NUL 字符分隔\n"
     "  -n, --dry-run         生成并检验每个新压缩包, 报告能节约多少, 不替换\n"
     "  -o, --output-dir DIR  把每个变小的压缩包写入 DIR, 原文件保持不变;\n"
     "                        在指定文件夹中找到的文件在 DIR 中保持其相对\n"
     "                        路径; DIR 中已有的名字不会被覆盖 (该压缩包失\n"
     "                        败). 没有 --keep 或 -k: 要保留原文件请用 -o\n"
     "  -r, --recursive       搜索指定的文件夹, 不论 WORK-RECURSIVE 的设置\n"
     "      --keep-order      保持条目的顺序 (KEEP-ORDER = 1)\n"
     "      --deep            也压缩条目的内容 (DEEP = 1): 内嵌的压缩包,\n"
     "                        gzip, PNG, JPEG, 按解码后的内容校验; 有签名\n"
     "                        或哈希值担保的条目保持原样\n"
     "      --reduce          PNG 图像可换用更小的像素格式, 像素相同\n"
     "                        (PNG-REDUCE = 1), 每个块所说的不变\n"
     "      --fast            使用设置中的 FAST: 行 (约三分之一的时间, 略大)\n"
     "      --max             使用设置中的 MAXIMUM: 行 (最小的压缩包, 从不更大,\n"
     "                        约 2.6 倍的处理器时间)\n"
     "      --json            每个压缩包在标准输出上输出一个 JSON 对象\n"
     "      --config FILE     从 FILE 读取设置\n"
     "      --work-dir DIR    把临时文件夹放在 DIR 中\n"
     "  -q, --quiet           标准错误上不显示进度\n"
     "  -v, --verbose         每个压缩包: 前后大小, 用时, 节约最多的候选\n"
     "      --stats           最后列出每个候选节约的字节和用时\n"
     "  -h, --help            显示本说明\n"
     "  -V, --version         显示版本\n"
     "长选项需要写全.\n"
     "\n"
     "设置: 程序旁边有 tarvex.ini 时使用它 (便携), 否则使用\n"
     "$XDG_CONFIG_HOME/tarvex/tarvex.ini, 首次启动时从打包的默认设置生成;\n"
     "日志写入 $XDG_STATE_HOME/tarvex/, 临时文件夹在 $XDG_CACHE_HOME/tarvex/.\n"
     "多个 tarvex-cli 和窗口可以同时运行; 每个压缩包同一时间只由其中一个处理.\n"
     "\n"
     "标准输出: 每个压缩包一行 (状态, 节约的字节, 路径), 每个未处理的指定路径\n"
     "一行, 最后是总计. Ctrl-C 在当前步骤完成后停止, 第二次 Ctrl-C 立即停止.\n"
     "退出状态: 0 所有压缩包都成功, 1 有压缩包失败或指定的路径不存在或不能读取,\n"
     "2 启动被拒绝或用法错误.\n",
     "Makes ZIP archives smaller without changing what they hold.\n"
     "\n"
     "Each archive is unpacked, packed again by the built-in packers and by every\n"
     "packer named in tarvex.ini, and rebuilt from the smallest stored form of each\n"
     "file. The rebuilt archive is tested before it replaces the original. Folders\n"
     "are searched when WORK-RECURSIVE is on. gzip and PNG files (with their endings\n"
     "in ARCHIVE-TYPES) get each Deflate stream re-packed by the built-in packers.\n"
     "\n"
     "Options:\n"
     "  -j, --jobs N          process N archives at once (default: one per processor)\n"
     "      --files-from FILE read more archive paths from FILE (- for standard input),\n"
     "                        one per line or separated by NUL characters\n"
     "  -n, --dry-run         build and test every new archive, report what would be\n"
     "                        saved, replace nothing\n"
     "  -o, --output-dir DIR  write each smaller archive into DIR and leave the\n"
     "                        original as it is; files found in a folder named keep\n"
     "                        their path below it; a name DIR holds already is not\n"
     "                        overwritten (that archive fails). There is no --keep\n"
     "                        or -k: -o keeps the originals\n"
     "  -r, --recursive       search folders named, whatever WORK-RECURSIVE says\n"
     "      --keep-order      keep the entries' order (KEEP-ORDER = 1)\n"
     "      --deep            make what the entries hold smaller too (DEEP = 1):\n"
     "                        nested archives, gzip, PNG, JPEG, each checked by its\n"
     "                        decoded content; entries a signature or hash list\n"
     "                        vouches for stay as they are\n"
     "      --reduce          let PNG images take a smaller pixel format showing the\n"
     "                        same pixels (PNG-REDUCE = 1), every chunk saying the same\n"
     "      --fast            the settings' FAST: lines over the settings (about a\n"
     "                        third of the time, a little larger)\n"
     "      --max             the settings' MAXIMUM: lines over the settings (the\n"
     "                        smallest archives, never larger, about 2.6 times the\n"
     "                        processor time)\n"
     "      --json            one JSON object per archive on standard output\n"
     "      --config FILE     read the settings from FILE\n"
     "      --work-dir DIR    keep the scratch folders in DIR\n"
     "  -q, --quiet           no progress on standard error\n"
     "  -v, --verbose         per archive: sizes before and after, the time, the\n"
     "                        candidate that saved most\n"
     "      --stats           end with what each candidate won and the time it took\n"
     "  -h, --help            show this text\n"
     "  -V, --version         show the version\n"
     "Long options are written whole.\n"
     "\n"
     "Settings: tarvex.ini beside the program when it is there (portable), otherwise\n"
     "$XDG_CONFIG_HOME/tarvex/tarvex.ini, made on the first start from the packaged\n"
     "default; the log goes to $XDG_STATE_HOME/tarvex/, the scratch folders to\n"
     "$XDG_CACHE_HOME/tarvex/. Several tarvex-cli, and a window, run side by side; each\n"
     "archive is worked on by one of them at a time.\n"
     "\n"
     "Standard output: one line per archive (status, saved bytes, path), and one per\n"
     "path named that is not processed, then the total. Ctrl-C stops after the\n"
     "current step, a second Ctrl-C at once.\n"
     "Exit status: 0 all archives went well, 1 an archive failed or a path named is\n"
     "missing or cannot be read, 2 start-up refused or a usage error.\n"},
    {20511, "%s 字节 -> %s 字节, %s 秒, 节约最多: %s",
     "%s bytes -> %s bytes in %s s, most saved by %s"},
    {20512, "%s 字节, %s 秒, 没有变小", "%s bytes in %s s, no smaller"},
    {20520, "没有 ZIP 结尾记录 (end of central directory record): 不是 ZIP 压缩包, 或文件被截断",
     "No end of central directory record: not a ZIP archive, or one cut short"},
    {20521, "分卷或跨盘的压缩包, 不处理", "A split or spanned archive; not processed"},
    {20522, "中央目录与自身或文件大小矛盾 (损坏或被截断)",
     "The central directory contradicts itself or the file's size (damaged or cut short)"},
    {20523, "不能打开: %s", "Cannot be opened: %s"},
    {20524, "条目的本地头缺失或与中央目录不符: ",
     "An entry's local header is missing or disagrees with the central directory: "},
    {20525,
     "两个条目共用同一段数据 (条目重叠): ", "Two entries share bytes (overlapping entries): "},
    {20526, "符号链接条目, 不解压: ", "A symbolic link entry, which is not unpacked: "},
    {20527, "条目名为绝对路径: ", "An absolute entry name: "},
    {20528, "条目名带有盘符: ", "An entry name with a drive letter: "},
    {20529,
     "条目名含有 '..', 会指向文件夹之外: ", "An entry name with '..', leading out of the folder: "},
    {20530, "条目名含有 NUL 字符: ", "An entry name with a NUL character: "},
    {20531, "条目名为空, 不指向任何文件: ", "An entry name that names nothing: "},
    {20532, "加密的条目: ", "An encrypted entry: "},
    {20533, "条目使用 %s 压缩方式 (只能处理存储和 Deflate): ",
     "An entry packed with %s (only stored and Deflate entries are taken): "},
    {20534,
     "条目数据提前结束 (文件被截断): ", "An entry's data ends early (the file is cut short): "},
    {20535, "条目数据无法解压: ", "An entry's data does not decode: "},
    {20536, "条目的 CRC-32 与内容不符: ", "An entry's CRC-32 does not match its content: "},
    {20537, "不能写入解压的文件 (%s): ", "Cannot write an unpacked file (%s): "},
    {20538, "压缩方式 %s", "method %s"},
    {20539, "指向不存在的文件的符号链接", "A symbolic link to a file that does not exist"},
    {20540, "符号链接 (在文件夹中找到的链接不被跟随)",
     "A symbolic link (links found in folders are not followed)"},
    {20541, "是文件夹, 不是文件", "A folder, not a file"},
    {20542, "不是普通文件 (设备, FIFO 或套接字)", "Not a regular file (a device, FIFO or socket)"},
    {20543, "文件夹中没有 ARCHIVE-TYPES 类型的文件",
     "The folder holds no file of the ARCHIVE-TYPES"},
    {20544, "未开始: 运行已被停止", "Not started: the run was stopped"},
    {20545, "NOT-STARTED", "NOT-STARTED"},
    {20546, "没有 [TARVEX] 段", "no [TARVEX] section"},
    {20547, "文件是空的", "the file is empty"},
    {20548, "压缩程序的 EXE 或 CMD 为空, 或命令中没有 %1 和 %2: ",
     "a packer's EXE or CMD is empty, or its command lacks %1 and %2: "},
    {20549, "tarvex: 没有图形显示 (DISPLAY 和 WAYLAND_DISPLAY 都未设置); 在终端中请使用 tarvex-cli",
     "tarvex: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); in a "
     "terminal, use tarvex-cli"},
    {20550, "版本 ", "Version "},
    {20551, "它改动了交给它的解压文件 (例如换成了链接)",
     "it changed the unpacked files it was given (one swapped for a link, say)"},
    {20552,
     "用法: tarvex [压缩包.zip|文件夹...]\n"
     "打开 Tarvex 窗口并立即处理指定的压缩包和文件夹; 更多的压缩包可以拖到窗口上,\n"
     "或用 添加... (Ctrl+O) 加入. tarvex-cli 在终端中做同样的事.\n",
     "Usage: tarvex [ARCHIVE.zip|FOLDER...]\n"
     "Opens the Tarvex window and starts at once on the archives and folders\n"
     "named; more can be dropped onto the window or added with Add... (Ctrl+O).\n"
     "tarvex-cli does the same in a terminal.\n"},
};

// Linear scan over the whole table, so rows may sit in any order. They do: 20110 follows 20146,
// and 20250 follows 20422. The scan returns the first row with the id, so a new row needs an id no
// other row uses, or it will never be found. At about two hundred rows the cost is a few hundred
// comparisons per lookup.
const Entry* Find(int id) {
    for (const Entry& entry : Table)
        if (entry.id == id)
            return &entry;
    // An unknown id lands here, and both public lookups turn this into an empty view rather than
    // failing.
    return nullptr;
}

// Starts as the program's own language, so ShownText gives the Chinese column until
// SetShownLanguage picks another.
Language shownLanguage = Language::Chinese;
// Texts a front end installed by id. They take priority in ShownText, and ShownText returns views
// into these strings. Such a view stays valid only until SetShownLanguage clears the map or
// SetShownTexts replaces it.
std::map<int, std::string> frontEndTexts;

} // namespace

// Always the Chinese column, whatever language is shown. An unknown id gives an empty view, which
// a caller cannot tell apart from a row whose text is empty.
std::string_view LoadText(int id) {
    const Entry* entry = Find(id);
    return entry ? entry->text : std::string_view{};
}

// The English column, independent of the shown language. For 20033 and 20250 the Chinese rows read
// the same, while the English ones differ only by 'bytes' against 'byte'. Which id fits therefore
// shows only in English.
std::string_view EnglishText(int id) {
    const Entry* entry = Find(id);
    return entry ? entry->english : std::string_view{};
}

// Ids in table order, not sorted; 20250 comes after 20422, for example. This is useful for walking
// every row, such as to check that both columns exist for each id.
std::vector<int> TextIds() {
    std::vector<int> ids;
    for (const Entry& entry : Table)
        ids.push_back(entry.id);
    return ids;
}

// Only the language part of a locale name counts. 'zh_CN.UTF-8' and 'zh_TW' give Chinese, while
// 'en_US', 'de_DE', 'C', and an empty name all give English.
Language LanguageOfLocale(std::string_view localeName) {
    return localeName.starts_with("zh") ? Language::Chinese : Language::English;
}

// Worked example: with languageList 'fr:zh_CN:en' and messagesLocale 'de_DE.UTF-8', 'fr' matches
// neither test and is skipped. 'zh_CN' then returns Chinese, so 'en' is never reached. With
// 'fr:de' nothing matches, the loop empties the list, and the locale decides, giving English here.
Language LanguageOf(std::string_view languageList, std::string_view messagesLocale) {
    // A plain C or POSIX locale, or none at all, makes the LANGUAGE list count for nothing. For
    // example, LanguageOf('zh_CN', 'C') skips the loop and returns English through
    // LanguageOfLocale('C').
    const bool plainC =
        messagesLocale.empty() || messagesLocale == "C" || messagesLocale == "POSIX";
    // Each pass cuts one colon-separated item off the front of the list, so the loop ends once the
    // list is empty.
    while (!plainC && !languageList.empty()) {
        // With no colon left, find gives npos, and substr(0, npos) takes the rest of the list as
        // the last item.
        const std::size_t colon = languageList.find(':');
        const std::string_view entry = languageList.substr(0, colon);
        // Dropping everything up to and including the colon makes progress on every pass. A
        // trailing colon, as in 'zh:', leaves an empty list, and an empty item, as in 'fr::zh', is
        // simply skipped on the next pass.
        languageList =
            colon == std::string_view::npos ? std::string_view{} : languageList.substr(colon + 1);
        // The first item that names either language wins, so list order is the user's order of
        // preference.
        if (entry.starts_with("zh"))
            return Language::Chinese;
        // An English item stops the search too, so 'en:zh' gives English even though Chinese is
        // listed later. Items naming other languages, such as 'fr' or 'de', fall through to the
        // next item.
        if (entry.starts_with("en") || entry == "C" || entry == "POSIX")
            return Language::English;
    }
    // Reached when the locale is plain, or when no list item named Chinese, English, C, or POSIX.
    // The messages locale decides on its own, and an empty locale gives English.
    return LanguageOfLocale(messagesLocale);
}

// With none of LC_ALL, LC_MESSAGES, and LANG set, the messages locale stays empty. The result is
// then English whatever LANGUAGE says, because an empty locale counts as plain.
Language LanguageFromEnvironment() {
    // The order in which the C library picks the locale of messages.
    std::string_view messagesLocale;
    // Only the first variable with a non-empty value counts. LC_ALL=zh_CN with LANG=en_US gives
    // zh_CN, and an empty LC_ALL is passed over, as the C library does.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The view points into the environment's own storage. It is used only within this call,
        // before anything could change that variable.
        if (value && *value) {
            messagesLocale = value;
            break;
        }
    }
    // An unset LANGUAGE is handled like an empty one: the loop in LanguageOf does nothing, and the
    // locale alone decides.
    const char* languageList = std::getenv("LANGUAGE");
    return LanguageOf(languageList ? languageList : "", messagesLocale);
}

// Changing the language throws away any texts a front end installed. A front end that supplies its
// own texts must call SetShownTexts again after this.
void SetShownLanguage(Language language) {
    shownLanguage = language;
    // Without this clear, installed texts worded for the old language would keep overriding the
    // table after a switch.
    frontEndTexts.clear();
}

// This replaces the whole map rather than merging into it, so ids left out fall back to the table.
// Views that ShownText returned from the previous map dangle after this call.
void SetShownTexts(std::map<int, std::string> texts) {
    frontEndTexts = std::move(texts);
}

// The lookup order is installed texts first, then the table column of the shown language. An id
// known to neither gives an empty view.
std::string_view ShownText(int id) {
    // Even an empty string installed for an id wins over the table, because only the presence of
    // the key is tested.
    if (const auto found = frontEndTexts.find(id); found != frontEndTexts.end())
        return found->second;
    // For example, with Language::English shown and nothing installed, id 20018 gives 'Done'. With
    // the default Chinese shown, it gives the program's own text.
    return shownLanguage == Language::Chinese ? LoadText(id) : EnglishText(id);
}

} // namespace tarvex
