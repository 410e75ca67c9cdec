// The program's texts, by number. Every text the user sees comes from here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum StringId : int {
    IDS_ALREADY_RUNNING = 20000,
    IDS_ANALYSING = 20001,
    IDS_CANNOT_EMPTY_SCRATCH = 20002,
    IDS_CANNOT_CREATE_ZIP = 20003,
    IDS_NOT_FOUND = 20004,
    IDS_CANNOT_REPLACE_ZIP = 20005,
    IDS_PERCENT_DONE = 20006,
    IDS_DROP_HINT = 20007,
    IDS_ERROR = 20008,
    IDS_EXTERNAL_PACKING = 20009,
    IDS_EXTERNAL_FAILED = 20010,
    IDS_COLUMN_FILE = 20011,
    IDS_COLUMN_SAVED = 20012,
    IDS_SETTINGS_FILE = 20013,
    IDS_INTERNAL_PACKING = 20014,
    IDS_INTERNAL_FAILED = 20015,
    IDS_NONE_OR_WRONG = 20016,
    IDS_LOG_FILE = 20017,
    IDS_DONE = 20018,
    IDS_QUIT_CAPTION = 20019,
    IDS_RATIO = 20020,
    IDS_FILES_LEFT = 20021,
    IDS_TIME_LEFT = 20022,
    IDS_SAVED_BYTES = 20023,
    IDS_SEPARATOR = 20024,
    IDS_COLUMN_STATUS = 20025,
    IDS_STOP_QUESTION = 20026,
    IDS_WINDOW_TITLE = 20027,
    IDS_NEW_SUFFIX = 20028,
    IDS_BACKUP_SUFFIX = 20029,
    IDS_PACKER_FOLDER = 20030,
    IDS_INTERNAL_FOLDER = 20031,
    IDS_UNZIP_FOLDER = 20032,
    IDS_TOTAL_SAVED = 20033,
    IDS_EXTRACTING = 20034,
    IDS_EXTRACT_FAILED = 20035,
    IDS_UPDATING = 20036,
    IDS_PAUSE_ON_CLOSE = 20037,
    IDS_PAUSED = 20038,
    IDS_SKIPPED_ARCHIVE_MSG = 20039,
    IDS_SKIPPED_READONLY_MSG = 20040,
    IDS_SKIPPED_ARCHIVE = 20041,
    IDS_SKIPPED_READONLY = 20042,
    // The window's own controls: adding archives, pausing, closing.
    IDS_ADD_BUTTON = 20050,
    IDS_ADD_TOOLTIP = 20051,
    IDS_ADD_ARCHIVES = 20052,
    IDS_ADD_FOLDER = 20053,
    IDS_ARCHIVE_FILTER = 20054,
    IDS_ALL_FILES_FILTER = 20055,
    IDS_PAUSE_TOOLTIP = 20056,
    IDS_RESUME_TOOLTIP = 20057,
    IDS_CLOSE_QUESTION = 20058,
    IDS_PAUSED_CLOSE_QUESTION = 20059,
    IDS_RESUME_BUTTON = 20060,
    IDS_STOP_BUTTON = 20061,
    // Log messages for failures that have no number of their own above.
    IDS_ENTRY_MISSING = 20100,
    IDS_NO_FILE_ENTRIES = 20101,
    IDS_DUPLICATE_NAME = 20102,
    // Files that are not taken, and archives whose format Tarvex must not touch.
    IDS_SKIPPED_TYPE = 20140,
    IDS_SKIPPED_TYPE_MSG = 20141,
    IDS_REFUSED_APK_SIGNED = 20142,
    IDS_REFUSED_ZIPALIGNED = 20143,
    IDS_REFUSED_FORMAT_RULE = 20144,
    IDS_FOLDER_NOT_SEARCHED = 20145,
    IDS_FOLDER_UNREADABLE = 20146,
    // Candidate entries passed over, and archives left as they are.
    IDS_REFUSED = 20110,
    IDS_REFUSED_METHOD = 20111,
    IDS_REFUSED_CRC = 20112,
    IDS_REFUSED_SIZE = 20113,
    IDS_REFUSED_CONTENT = 20114,
    IDS_TRAILING_BYTES = 20115,
    IDS_AMBIGUOUS_END = 20116,
    IDS_UNLISTED_BYTES = 20117,
    // Safety on a shared machine.
    IDS_ARCHIVE_BUSY = 20120,
    IDS_HARD_LINKED = 20121,
    IDS_CHANGED_MEANWHILE = 20122,
    IDS_NEW_NAME_TAKEN = 20123,
    IDS_PATH_MISSING = 20124,
    IDS_NOT_AN_ARCHIVE = 20125,
    IDS_INSIDE_SCRATCH = 20126,
    IDS_NESTED_TOO_DEEP = 20127,
    IDS_FOLDER_NOT_WRITABLE = 20128,
    IDS_SCRATCH_NOT_OURS = 20129,
    IDS_CANNOT_READ_ARCHIVE = 20130,
    IDS_OUTPUT_CLOSED = 20131,
    // Bounded work: the time limit and the two ways to stop.
    IDS_TIMED_OUT = 20160,
    IDS_ENDED_AFTER = 20161,
    IDS_STOPPING = 20162,
    IDS_STOP_NOW_QUESTION = 20163,
    IDS_STOPPING_NOW = 20164,
    // One candidate failing: it is left out, the others go on.
    IDS_LEFT_OUT = 20170,
    IDS_FAILED_LEFT_OUT = 20171,
    IDS_REASON_EXIT_CODE = 20172,
    IDS_REASON_FILE_SIZE = 20173,
    IDS_REASON_UNREADABLE = 20174,
    IDS_REASON_OUT_OF_MEMORY = 20175,
    IDS_REASON_LACKS_FILE = 20176,
    // The user's files and folders: what a dry run says, what keeps an
    // archive from being replaced where it is, and the run's own folders.
    IDS_TOTAL_WOULD_SAVE = 20180,
    IDS_FOLDER_NOT_REPLACEABLE = 20181,
    IDS_READ_ONLY_MOUNT = 20182,
    IDS_IMMUTABLE = 20183,
    IDS_LOCK_UNAVAILABLE = 20184,
    IDS_CANNOT_MAKE_SCRATCH = 20185,
    // Mistakes in the settings file, said with its name and line.
    IDS_SETTINGS_NOT_KEY_VALUE = 20400,
    IDS_SETTINGS_OUTSIDE_SECTION = 20401,
    IDS_SETTINGS_UNKNOWN_KEY = 20402,
    IDS_SETTINGS_REPEATED = 20403,
    IDS_SETTINGS_BAD_SWITCH = 20404,
    IDS_SETTINGS_BAD_NUMBER = 20405,
    IDS_SETTINGS_BAD_PRIORITY = 20406,
    IDS_SETTINGS_BAD_COMMAND = 20407,
    IDS_SETTINGS_NO_PACKER = 20408,
    IDS_PRESET_MISSING = 20409,
    // New archives written into another folder, the originals left as they are.
    IDS_OUTPUT_NAME_TAKEN = 20420,
    IDS_OUTPUT_NAME_TWICE = 20421,
    IDS_OUTPUT_FOLDER_UNUSABLE = 20422,
    // The total of exactly one byte (English has a singular of its own).
    IDS_TOTAL_SAVED_ONE = 20250,
    IDS_TOTAL_WOULD_SAVE_ONE = 20251,
    // gzip and PNG files: why one is left as it is.
    IDS_LEFT_AS_IT_IS = 20190,
    IDS_GZIP_BGZF = 20191,
    IDS_GZIP_NOT_GZIP = 20192,
    IDS_GZIP_UNSUPPORTED = 20193,
    IDS_GZIP_TRUNCATED = 20194,
    IDS_GZIP_DAMAGED = 20195,
    IDS_GZIP_TRAILING = 20196,
    IDS_CONTENT_TOO_LARGE = 20197,
    IDS_PNG_NOT_PNG = 20198,
    IDS_PNG_TRUNCATED = 20199,
    IDS_PNG_BAD_CRC = 20200,
    IDS_PNG_AFTER_IEND = 20201,
    IDS_PNG_BAD_STREAM = 20202,
    IDS_CANNOT_BUILD_NEW_FILE = 20203,
    IDS_CANNOT_MARK = 20204,
    IDS_CANNOT_SET_READ_ONLY = 20205,
    IDS_OVER_MEMORY_BUDGET = 20206,
    // The deep mode: entries' content made smaller, and entries left for
    // what vouches for their bytes.
    IDS_DEEP_PACKING = 20450,
    IDS_REFUSED_STORED = 20451,
    IDS_VOUCHED_ENTRIES = 20452,
    IDS_VOUCH_SIGNED_JAR = 20453,
    IDS_VOUCH_MANIFEST_DIGEST = 20454,
    IDS_VOUCH_WHEEL_RECORD = 20455,
    IDS_VOUCH_SIGNED_PACKAGE = 20456,
    IDS_VOUCH_ENCRYPTED_PACKAGE = 20457,
    IDS_DEEP_SAVED = 20458,
    IDS_DEEP_CHECK_BOX = 20459,
    IDS_DEEP_TOOLTIP = 20460,
    // A work folder another user could steer.
    IDS_WORK_FOLDER_OTHER_OWNER = 20490,
    IDS_WORK_FOLDER_OTHERS_WRITE = 20491,
    IDS_VOUCH_DIGEST = 20601,
    IDS_VOUCH_SIGNATURE_FILE = 20602,
    IDS_VOUCH_SIGNED_LIST = 20603,
    IDS_VOUCH_SEARCH_TOO_LONG = 20604,
    IDS_VOUCH_SEARCH_FAILED = 20605,
    // A PNG's filters and pixel format chosen anew.
    IDS_SETTINGS_BAD_PNG_FILTERS = 20461,
    IDS_REDUCE_CHECK_BOX = 20462,
    IDS_REDUCE_TOOLTIP = 20463,
    IDS_PNG_FILTERS_WON = 20464,
    IDS_PNG_REDUCTION_WON = 20465,
    // The terminal's command line: its help and its usage errors.
    IDS_CLI_USAGE_LINE = 20500,
    IDS_CLI_TRY_HELP = 20501,
    IDS_CLI_UNKNOWN_OPTION = 20502,
    IDS_CLI_NEEDS_VALUE = 20503,
    IDS_CLI_BAD_JOBS = 20504,
    IDS_CLI_PRESETS_EXCLUDE = 20505,
    IDS_CLI_OUTPUT_NEEDS_FOLDER = 20506,
    IDS_CLI_NO_KEEP = 20507,
    IDS_CLI_WRITE_WHOLE = 20508,
    IDS_CLI_NO_ARCHIVE = 20509,
    IDS_CLI_HELP = 20510,
    IDS_CLI_VERBOSE = 20511,
    IDS_CLI_VERBOSE_NONE = 20512,
    // What is wrong with an archive that cannot be unpacked, or opened.
    IDS_ZIP_NO_END_RECORD = 20520,
    IDS_ZIP_MULTI_VOLUME = 20521,
    IDS_ZIP_DAMAGED = 20522,
    IDS_CANNOT_OPEN = 20523,
    IDS_ZIP_LOCAL_HEADER = 20524,
    IDS_ZIP_OVERLAPPING = 20525,
    IDS_ZIP_LINK_ENTRY = 20526,
    IDS_ZIP_ABSOLUTE_NAME = 20527,
    IDS_ZIP_DRIVE_LETTER = 20528,
    IDS_ZIP_PARENT_NAME = 20529,
    IDS_ZIP_NUL_NAME = 20530,
    IDS_ZIP_EMPTY_NAME = 20531,
    IDS_ZIP_ENCRYPTED = 20532,
    IDS_ZIP_METHOD = 20533,
    IDS_ZIP_TRUNCATED_ENTRY = 20534,
    IDS_ZIP_DAMAGED_ENTRY = 20535,
    IDS_ZIP_CRC = 20536,
    IDS_CANNOT_WRITE_UNPACKED = 20537,
    IDS_ZIP_METHOD_NUMBER = 20538,
    IDS_DANGLING_LINK = 20539,
    IDS_LINK_NOT_FOLLOWED = 20540,
    IDS_IS_A_FOLDER = 20541,
    IDS_NOT_A_REGULAR_FILE = 20542,
    IDS_FOLDER_NO_ARCHIVES = 20543,
    IDS_NOT_STARTED_MSG = 20544,
    IDS_NOT_STARTED = 20545,
    IDS_SETTINGS_NO_SECTION = 20546,
    IDS_SETTINGS_FILE_EMPTY = 20547,
    IDS_SETTINGS_PACKER_INCOMPLETE = 20548,
    // The window: started without a display, and its version.
    IDS_NO_DISPLAY = 20549,
    IDS_VERSION = 20550,
    // A packer program that changed its own input: only its candidate is left out.
    IDS_REASON_CHANGED_INPUT = 20551,
    IDS_WINDOW_HELP = 20552,
};

// The program's own text of a string number (UTF-8, Simplified Chinese);
// empty for an unknown number. The log, the file names and the statuses of
// the rows use these in every language.
std::string_view LoadText(int id);
inline std::string Text(int id) {
    return std::string(LoadText(id));
}

// The English text of a string number.
std::string_view EnglishText(int id);
// Every string number of the table.
std::vector<int> TextIds();

// The language of what the user reads: Chinese under a Chinese locale,
// English under every other.
enum class Language { Chinese, English };
Language LanguageOfLocale(std::string_view localeName);
// The language gettext would choose: the first entry of `languageList` (the
// colon-separated LANGUAGE) that names Chinese or English ("C" and "POSIX"
// count as English; other languages have no texts here and are passed
// over), unless the locale of messages is C or POSIX (or unset), where
// gettext ignores the list; else the locale of messages decides.
Language LanguageOf(std::string_view languageList, std::string_view messagesLocale);
// The same from the environment: LANGUAGE, and as the locale of messages
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
Language LanguageFromEnvironment();

// What the user reads: messages, the action line, the statistics. Chinese
// until a front end chooses; set before a worker starts.
void SetShownLanguage(Language language);
// A front end with a translation system of its own gives its texts here;
// numbers it leaves out keep the shown language's. SetShownLanguage forgets
// them.
void SetShownTexts(std::map<int, std::string> texts);
std::string_view ShownText(int id);
inline std::string Shown(int id) {
    return std::string(ShownText(id));
}

} // namespace tarvex
