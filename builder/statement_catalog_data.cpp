// The catalog's entries. Each parameter is one line of parameterText:
//   N name kind[!] meaning [{word=code,word=code,...}]
// kind is var (a variable name), path, bool, num, code, text or list; "!" marks a parameter
// that must not be empty; the braces list the readable words the builder turns into codes.
// "expanded" means $NAME$ references are replaced by their values when the statement runs.
#include "builder/statement_catalog.h"

namespace vornik::catalog_data {

namespace {
// Written as the fourth value of a kCatalog entry, which fills StatementInfo::implemented. The
// one-letter name keeps that column narrow in the long table below, so the flag lines up between
// the parameter count and the summary.
constexpr bool I = true;   // the engine carries the statement out
// The other value of the implemented column. The StatementInfo comment describes such a statement
// as one the engine does nothing for yet. The entry is still a full catalog entry with a name, a
// parameter count and a parameterText.
constexpr bool N = false;  // the engine does not carry it out yet: it does nothing
// The four parameter lines shared by "If", "Else If", "While" and "Until", each declared with 4
// parameters to match. Literals joined without a "\n" form one line, so the second line's meaning
// ends with a blank and runs on into its brace list. Several words may share a code: "equals" and
// "==" both give 0, "greater-than" and ">=" both give 2. Only parameters 1 and 2 carry "!", so a
// comparison such as "defined" (5) may leave the value empty. The text ends without a trailing
// "\n".
constexpr const char* kCondition =
    "1 variable var! the variable tested (NAME or $NAME$)\n"
    "2 comparison code! how the variable is compared with the value "
    "{equals=0,==0,contains=1,greater-than=2,>=2,contains-ignore-case=3,equals-ignore-case=4,defined=5,newer-than=6}\n"
    "3 value text the value compared with (expanded)\n"
    "4 negate bool TRUE inverts the outcome (written `not` before the variable)";
// A macro rather than a constexpr pointer because it is pasted between string literals, as in "2
// root code! the root key: " ROOTS "\n3 key path ...". Only adjacent literals are joined at
// compile time. It carries no "\n" of its own, so each user adds the line break after it. It is
// undefined right after kCatalog. "Write Registry" spells out its own root list because its code 4
// means something else.
#define ROOTS "0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS, 4 HKEY_CURRENT_CONFIG"
// The family of the entries that open the catalog, from "If" to "Evaluate Expression". The block
// markers among them ("Else", "End", "Wend", "Repeat", "Break", "Continue", "Wizard Loop",
// "Terminate Install") read 0 parameters and carry "" as parameterText. Only "Label", "GoTo Label"
// and "Terminate with Exit Code" mark their single parameter with "!".
constexpr const char* kFlow = "control flow";
// The family of the component and localisation entries. Each reads a fixed count of 1 to 3
// parameters, none padded. The name parameter is marked "!" everywhere except "Get Component
// Space", whose empty name asks for the space of the whole selection.
constexpr const char* kComponents = "components and localisation";
// The family of the text, variable and arithmetic entries. Their brace lists map words to numbers
// ("Mathematics": add and + to 0, << to 8), and for bool parameters to TRUE or FALSE ("Convert
// Case": upper=TRUE, lower=FALSE), as ParameterInfo::words allows. The result of "Mathematics"
// carries no "!" because random-seed (13) and random-state (14) write no result.
constexpr const char* kText = "text, variables and arithmetic";
// The family of the file and folder entries. The first five read -1 parameters and are padded to
// kPaddedParameters (20). "!" only forbids an empty value, so a rule between parameters lives in
// the meaning text alone. For example, "Delete Files" needs one of its parameters 3 and 4 to be
// TRUE, yet neither is marked.
constexpr const char* kFiles = "files and folders";
// The family of the registry, INI, XML and environment entries. "Edit INI File", "Edit XML File",
// "Set Environment" and "Write Registry" are padded (-1), while the readers have fixed counts. The
// "Set Environment" brace list maps PREPEND, APPEND and REPLACE to 0, 1 and 2. Its example writes
// APPEND in place of the number.
constexpr const char* kRegistry = "registry, INI, XML and environment";
// The family of the program, process, service and task entries. "Run Program As", "Control
// Service", "Install Service" and "Schedule Task" are padded to 20. The "Install Service" text
// describes no parameter 3, so FindParameter answers nullptr for it even though the engine still
// counts that position.
constexpr const char* kPrograms = "programs, processes, services and tasks";
// The family of the system information entries. "System Restore" keeps a parameter 2 described as
// not read inside its count of 7, so parameters 3 to 7 keep the numbers the engine reads them at.
// The three reboot entries read no parameters.
constexpr const char* kSystem = "system information and state";
// The family of the shell entries. "Create Shortcut" and "Advertised Shortcut" share kShortcut,
// but only the first gives an example. The second has five initialisers, so its example stays
// nullptr. "Advertised File Type" describes parameters 1 and 3 only.
constexpr const char* kShell = "shell integration";
// The family of the account, share and access entries, whose summaries run to several sentences.
// "Set Access Control" describes 16 parameters and is padded to 20, leaving positions 17 to 20
// empty. Its example shows the same key given read and full access by the single grant of
// parameter 8.
constexpr const char* kAccounts = "accounts, shares and access control";
// The family of the .NET, COM and ODBC entries. "Remove Assemblies" is padded yet has "" as
// parameterText, so FindParameter finds nothing for any of its numbers. "Install ODBC Driver"
// skips parameter 5 in its description.
constexpr const char* kDotNet = ".NET, COM and ODBC";
// The family of the IIS entries. "Create IIS Site" (15 described) and "Create Virtual Folder" (18
// described) are padded to 20. "Get IIS Property" marks even its bool "of-site" with "!" while its
// twin "Set IIS Property" does not.
constexpr const char* kIis = "IIS";
// The family of the installation entries. The "Install Files" text starts at parameter 3:
// positions 1, 2 and 8 have no description, as its summary explains the source through SOURCE and
// "recursive" instead. "Transform Instance" is padded with no parameters described.
constexpr const char* kInstall = "installation";
// The family of the two media entries, both read with fixed counts: 6 for the archive and 2 for
// the web media block.
constexpr const char* kMedia = "media";
// The family that closes the catalog. "Display Dialog" reads 6 parameters, including an unread
// parameter 5 that holds the place of the skip value at 6. "MessageBox" marks its icon and button
// codes with "!" but lists them as numbers in the meaning, not in a brace list.
constexpr const char* kUi = "user interface";
// The nine parameter lines shared by "Create Shortcut" and "Advertised Shortcut". Both are padded
// to 20, so positions 10 to 20 carry no description. Parameters 7 to 9 take a second field after
// "|": for example, "0|App.Id" gives icon index 0 and an application identity. The closing "pin "
// and "text" are two literals the compiler joins into one line, since no "\n" lies between them.
// Show-state is a code parameter without a brace list, so it offers no readable words.
constexpr const char* kShortcut =
    "1 target path the file the shortcut starts\n"
    "2 name text the shortcut's name, without \".lnk\" (translatable, expanded)\n"
    "3 folder path the folder that holds the shortcut\n"
    "4 description text the shortcut's comment (translatable, expanded)\n"
    "5 arguments text the command-line arguments\n"
    "6 working-folder path the folder the target starts in\n"
    "7 icon-file path the icon file, optionally followed by \"|\" and the not-new flag\n"
    "8 icon-index num the icon's index, optionally followed by \"|\" and an application identity\n"
    "9 show-state code the window state: 0 normal, 1 maximised, 2 minimised; optionally followed by \"|\" and a pin "
    "text";
}  // namespace

// Each entry fills StatementInfo in member order: name, parameters, family, implemented, summary,
// parameterText and, optionally, example. An entry with six values keeps example at its default
// nullptr. Parameter lines end at "\n" only, never at a literal boundary, and their numbers need
// not be contiguous. Examples use raw literals delimited by zel, so their quotes and backslashes
// stay as the script writes them. Without extern this namespace-scope const array would have
// internal linkage and could not be named from other translation units.
extern const StatementInfo kCatalog[] = {
    // control flow: carried out by the interpreter itself
    {"If", 4, kFlow, I, "Runs the following statements when the condition holds.", kCondition},
    {"Else If", 4, kFlow, I, "A further condition of the current \"If\" block.", kCondition},
    {"Else", 0, kFlow, I, "The statements that run when no condition of the \"If\" block held.", ""},
    {"End", 0, kFlow, I, "Ends an \"If\" block or a \"Wizard Loop\".", ""},
    {"While", 4, kFlow, I, "Repeats the statements up to \"Wend\" while the condition holds.", kCondition},
    {"Wend", 0, kFlow, I, "Ends a \"While\" loop.", ""},
    {"Repeat", 0, kFlow, I, "Repeats the statements up to \"Until\" until its condition holds.", ""},
    {"Until", 4, kFlow, I, "Ends a \"Repeat\" loop: the loop ends when the condition holds.", kCondition},
    {"Break", 0, kFlow, I, "Leaves the innermost loop.", ""},
    {"Continue", 0, kFlow, I, "Goes on with the next pass of the innermost loop.", ""},
    {"Wizard Loop", 0, kFlow, I, "Shows the \"Display Dialog\" pages up to \"End\", moving Back and Next.", ""},
    {"Label", 1, kFlow, I, "A place that \"GoTo Label\" jumps to (outside blocks).",
     "1 label text! the label's name (letter case ignored)"},
    {"GoTo Label", 1, kFlow, I, "Goes on at the label.", "1 label text! the name of a label of the script"},
    {"Comment", 1, kFlow, I, "Does nothing; the text explains the script.", "1 text text the comment"},
    {"Ignore", 1, kFlow, I, "Does nothing.", "1 text text any text"},
    {"Terminate Install", 0, kFlow, I, "Ends the script.", ""},
    {"Terminate with Exit Code", 1, kFlow, I, "Ends the script; the setup exits with the code.",
     "1 exit-code num! the process exit code (expanded; a decimal integer)"},
    {"Evaluate Expression", 2, kFlow, I, "Evaluates a Boolean expression into TRUE, FALSE or ERROR.",
     "1 expression text! quoted operands, comparison operators, and, or and parentheses ($NAME$ stands for the "
     "value in quotes)\n"
     "2 result var! the variable that receives TRUE, FALSE or ERROR"},

    // components and localisation
    {"Define Component", 3, kComponents, I, "Defines a component of the setup.",
     "1 name text! the component's name\n2 selected bool TRUE: selected at start\n"
     "3 description text the component's description (translatable, expanded)"},
    {"Delete Component", 1, kComponents, I, "Removes a component.", "1 name text! the component's name"},
    {"Get Component State", 2, kComponents, I, "Reads whether a component is selected.",
     "1 name text! the component's name\n2 result var! receives TRUE or FALSE"},
    {"Set Component State", 2, kComponents, I, "Selects or deselects a component.",
     "1 name text! the component's name\n2 state bool TRUE selects, FALSE deselects"},
    {"Get Component Space", 2, kComponents, I, "Reads the size of a component, or the space the selection needs.",
     "1 name text the component's name; empty: the space all selected components need\n"
     "2 result var! receives the size in bytes"},
    {"Set Component Space", 2, kComponents, I, "Sets the size of a component.",
     "1 name text! the component's name\n2 size num the size in bytes (expanded)"},
    {"Set Component Choice", 2, kComponents, I, "Lets the user change a component's selection, or not.",
     "1 name text! the component's name\n2 choice bool FALSE locks the component's state"},
    {"Set Component Visibility", 2, kComponents, I, "Shows or hides a component in the component list.",
     "1 name text! the component's name\n2 visible bool FALSE hides the component"},
    {"Save Feature Selections", 1, kComponents, I, "Saves the component selection to a file.",
     "1 file path! the file to write (expanded)"},
    {"Load Feature Selections", 1, kComponents, I, "Loads a component selection saved before.",
     "1 file path! the file to read (expanded)"},
    {"Localization Variable", 2, kComponents, I, "Sets a variable to a text that is translated.",
     "1 variable var! the variable to set (NAME or $NAME$)\n2 value text the value (translated, expanded)"},

    // text, variables and arithmetic
    {"Set Variable", 2, kText, I, "Sets a variable.",
     "1 variable var! the variable to set (NAME or $NAME$); written `persistent NAME`, its value is kept for "
     "maintenance runs\n"
     "2 value text the value (translatable, expanded)"},
    {"Get Temporary File", 1, kText, I, "Creates an empty temporary file.",
     "1 result var! receives the file's full path"},
    {"Convert Path", 2, kText, I, "Converts the path held by a variable to its short or long form.",
     "1 variable var! the variable holding the path (it must be set somewhere in the script)\n"
     "2 form bool the form wanted {short=TRUE,long=FALSE}"},
    {"Convert Case", 2, kText, I, "Converts the text held by a variable to upper or lower case.",
     "1 variable var! the variable holding the text (it must be set somewhere in the script)\n"
     "2 case bool the case wanted {upper=TRUE,lower=FALSE}"},
    {"Replace String", 5, kText, I, "Replaces text inside a variable's value.",
     "1 variable var! the variable whose value changes (NAME or $NAME$)\n"
     "2 find text the text to find (expanded; $NEWLINE$ finds a line break)\n"
     "3 replacement text the text put in its place (expanded)\n4 ignore-case bool TRUE: letter case is ignored\n"
     "5 replace-all bool TRUE: every occurrence, else the first"},
    {"Extract Path", 2, kText, I, "Replaces the path held by a variable by one of its parts.",
     "1 variable var! the variable holding the path\n"
     "2 part code! the part kept "
     "{file-name=0,base-name=1,extension=2,folder=3,parent-folder=4,drive=5,single-backslashes=6}"},
    {"Parse String", 7, kText, I, "Splits a text in two at a pattern or a position.",
     "1 source text the text to split (expanded)\n2 pattern text the pattern, or the count N of modes 2 and 3 "
     "(expanded)\n3 left var the variable that receives the left part (may be empty)\n"
     "4 right var the variable that receives the right part (may be empty)\n"
     "5 mode code! where the text is split {first=0,last=1,split-after=2,keep-right=3}\n"
     "6 trim bool TRUE: blanks are removed from both ends of both parts\n"
     "7 ignore-case bool TRUE: the pattern is found regardless of letter case"},
    {"Mathematics", 4, kText, I, "Computes with signed 64-bit integers.",
     "1 a num the first operand (expanded)\n2 b num the second operand (expanded)\n"
     "3 operation code! the operation {add=0,+=0,subtract=1,-=1,multiply=2,*=2,divide=3,/=3,remainder=4,%=4,and=5,"
     "or=6,xor=7,shift-left=8,<<=8,shift-right=9,>>=9,not=10,char-code=11,char=12,random-seed=13,random-state=14,"
     "random=15}\n"
     "4 result var the variable that receives the result (not needed by random-seed and random-state)"},

    // files and folders
    {"Create Folder", -1, kFiles, I, "Creates a folder (undone at uninstall).", "1 folder path! the folder"},
    {"Copy/Move Local Files", -1, kFiles, I, "Copies or moves files of the target system.",
     "1 source path! the source folder\n2 mask text the file mask (expanded)\n3 target path! the target folder\n"
     "4 new-name text a new file name (may be empty)\n5 copy bool TRUE copies, FALSE moves {copy=TRUE,move=FALSE}\n"
     "6 options text the part after the first \"|\" is the include-subfolders flag"},
    {"Delete Files", -1, kFiles, I, "Deletes files (recorded; undone at uninstall).",
     "1 folder path! the folder\n2 mask text the file mask (expanded)\n3 mode-1 bool a delete mode\n"
     "4 mode-2 bool a delete mode (at least one of 3 and 4 must be TRUE)"},
    {"Delete Files Recursive", -1, kFiles, I, "Deletes matching files in a folder and its subfolders.",
     "1 pattern path! the folder and file mask"},
    {"Find All Files", -1, kFiles, I, "Lists the files that match a pattern.",
     "1 pattern path! the folder and file mask (expanded)\n2 subfolders bool TRUE: include subfolders\n"
     "3 folders bool TRUE: list folders too\n4 result var! receives the list"},
    {"Does File/Folder Exist", 3, kFiles, I, "Tests whether a file or folder exists.",
     "1 result var! receives TRUE or FALSE\n2 path path! the file or folder (expanded)\n"
     "3 file bool TRUE tests for a file, FALSE for a folder {file=TRUE,folder=FALSE}"},
    {"Read from Text File", 3, kFiles, I, "Reads a line (or all) of a text file.",
     "1 file path! the file (expanded); a leading \"#READALL\\\" reads the whole text\n"
     "2 line var! receives the line\n3 end-of-file var receives TRUE at the end of the file (may be empty)"},
    {"Write to Text File", 3, kFiles, I, "Writes a line to a text file.",
     "1 file path! the file (expanded)\n2 line text the line (expanded)\n"
     "3 first bool TRUE inserts it as the first line, FALSE appends it"},
    {"Check File Version", 5, kFiles, I, "Tests whether a file is newer than another file or a version.",
     "1 result var! receives TRUE when file A is newer\n2 file-a path the file tested (expanded)\n"
     "3 with-file bool TRUE compares with file B, FALSE with the version text\n4 file-b path the other file\n"
     "5 version text the version text (expanded)"},
    {"Get File Version", 2, kFiles, I, "Reads the version of a file.",
     "1 file path the file (expanded)\n2 result var! receives major.minor.release.build"},
    {"Check Disk Space", 3, kFiles, I, "Reads the free or total space of a drive.",
     "1 result var! receives a number of bytes\n2 path path a path on the drive\n"
     "3 free bool TRUE: free bytes, FALSE: total bytes {free=TRUE,total=FALSE}"},

    // registry, INI, XML, environment
    {"Write Registry", -1, kRegistry, I, "Writes a registry value (undone at uninstall).",
     "1 options code 10 keeps the value at uninstall\n"
     "2 root code the root key: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS, "
     "4 HKEY_LOCAL_MACHINE when ALLUSERS is TRUE, else HKEY_CURRENT_USER\n"
     "3 key path the key\n4 value-name text the value's name (empty: the default value)\n5 data text the data\n"
     "6 text bool TRUE: a text value\n"
     "7 type text TRUE: a number; or EXPANDSTRING, APPEND, PREPEND, BINARY"},
    {"Read Registry", 4, kRegistry, I, "Reads a registry value.",
     "1 result var! receives the data, or NO$KEY, NO$VALUE, UNKNOWN$TYPE, READ$ERROR\n"
     "2 root code! the root key: " ROOTS "\n3 key path the key\n4 value-name text the value's name"},
    {"Check Registry", 4, kRegistry, I, "Tests a registry key or value.",
     "1 result var! receives the outcome\n2 root code! the root key: " ROOTS "\n3 key path the key\n"
     "4 value-name text the value's name"},
    {"Delete Registry", 4, kRegistry, I, "Deletes a registry key or value.",
     "1 root code the root key: " ROOTS "\n2 key path the key\n3 value-name text the value's name\n"
     "4 whole-key bool TRUE deletes the key, FALSE the value {key=TRUE,value=FALSE}"},
    {"Edit INI File", -1, kRegistry, I, "Changes an INI file (undone at uninstall).",
     "1 folder path the INI file's folder\n2 file text the INI file's name\n3 mode code the change, 0 to 4\n"
     "4 section text the section\n5 key text the key\n6 value text the value"},
    {"Get INI File Settings", 4, kRegistry, I, "Reads a value of an INI file.",
     "1 result var! receives the value\n2 file path the INI file\n3 section text the section\n4 key text the key"},
    {"Edit XML File", -1, kRegistry, I, "Changes an XML file.",
     "1 file path the XML file (expanded)\n2 encoding text the encoding of a new file\n"
     "3 format code the output format, 0 to 2\n4 element text the element path (expanded)\n"
     "5 text text the element's text (expanded)\n6 attributes list the attributes: a comma list of pairs, each "
     "pair a comma list of name and value (expanded)\n"
     "7 operation code the change, 0 to 4\n8 all bool TRUE: every matching element\n"
     "9 keep-blanks bool TRUE: white space is kept\n10 backup bool TRUE: a backup is made first",
     R"zel(# parameter 6 nests comma lists in the script's quotes, written from the inside out: at each
# level an item holding a comma, a blank or a double quote goes in double quotes, its own
# double quotes doubled. The attributes id=main and title=Notes, drafts:
#   the pairs:      id,main   and   title,"Notes, drafts"
#   the pair list:  "id,main","title,""Notes, drafts"""
#   the parameter:  the pair list in double quotes, its double quotes doubled
Edit XML File: $TARGETDIR$\settings.xml UTF-8 0 settings\folder "" """id,main"",""title,""""Notes, drafts""""""" 0 FALSE FALSE FALSE)zel"},
    {"Get XML File Settings", 4, kRegistry, I, "Reads text of an XML file.",
     "1 result var! receives the text\n2 file path the XML file (expanded)\n3 element text the element path\n"
     "4 attribute text the attribute's name (may be empty)"},
    {"Set Environment", -1, kRegistry, I, "Sets an environment variable (undone at uninstall).",
     "1 name text the variable's name\n2 value text the value; the author writes a list's \";\" separator into it "
     "(\";C:\\App\" appended, \"C:\\App;\" prepended; zelbuild warns of a PATH entry without it)\n3 mode code 1 set "
     "only when not defined, 2 delete, "
     "else set\n4 placement code where the value goes when the variable exists: before its text, after it (any "
     "other number too), or instead of it; a value the \";\"-separated list holds already (letter case ignored) "
     "is not added again {PREPEND=0,APPEND=1,REPLACE=2}\n5 undo bool TRUE: undone at uninstall (the added "
     "element taken out)\n"
     "6 system bool TRUE: system-wide",
     R"zel(# the uninstall takes out exactly what was added; the value carries its separator
Set Environment: PATH ;$TARGETDIR$\bin 0 APPEND TRUE TRUE
Set Environment: MIRROWEN_HOME $TARGETDIR$ 0 REPLACE TRUE FALSE)zel"},
    {"Get Environment", 2, kRegistry, I, "Reads an environment variable.",
     "1 name text the variable's name (expanded; empty: the whole environment)\n2 result var! receives the value"},

    // programs, processes, services, tasks
    {"Run Program", 5, kPrograms, I, "Starts a program.",
     "1 program path! the program (expanded)\n2 hidden bool TRUE: no window\n3 arguments text its arguments\n"
     "4 wait bool TRUE: waits for it to end\n5 result var receives the exit code (may be empty)"},
    {"Run Program As", -1, kPrograms, I, "Starts a program under another account.",
     "1 program path! the program\n2 working-folder path the folder it starts in\n3 arguments text its arguments\n"
     "4 show-state num the window state\n5 account text the account, or $VESK_UAC$ for desktop rights\n"
     "6 password text the password\n7 domain text the domain\n8 result var receives the exit code (may be empty)\n"
     "9 wait bool TRUE: waits for it to end\n10 environment text NAME=VALUE lines"},
    {"Check Process", 2, kPrograms, I, "Tests whether a program runs.",
     "1 program text the program's file name (expanded)\n2 result var! receives TRUE or FALSE"},
    {"Terminate Process", 2, kPrograms, I, "Ends the processes of a program.",
     "1 program text the program's file name (expanded)\n2 result var receives TRUE when none runs afterwards"},
    {"Terminate Program", 2, kPrograms, I, "Closes a program by its window.",
     "1 title text part of the window title\n2 class text part of the window class"},
    {"Check Service", 3, kPrograms, I, "Reads the state of a service.",
     "1 service text the service's name (expanded)\n2 computer text the computer (empty: this one)\n"
     "3 result var! receives the state word"},
    {"Control Service", -1, kPrograms, I, "Starts, stops or deletes a service.",
     "1 service text! the service's name (translatable, expanded)\n2 arguments path start arguments\n"
     "3 operation code 0 start, 1 stop, 2 stop and delete\n4 wait bool TRUE: waits for the state"},
    {"Install Service", -1, kPrograms, I, "Installs a service (undone at uninstall).",
     "1 program path the service's program on the build machine, carried in the setup\n"
     "2 folder path the target folder\n4 service text the service's name\n5 display-name text its display name\n"
     "6 description text its description\n7 process code 0 own process, else shared\n"
     "8 interactive bool interactive\n9 text text a text carried with the service\n"
     "10 dependencies text the dependencies, separated by \"~\"\n"
     "11 start code 0 automatic, 1 on demand, else disabled\n12 errors code 0 ignore, 1 normal, else severe\n"
     "13 account text the account\n14 password text the password\n15 arguments text the service's arguments"},
    {"Schedule Task", -1, kPrograms, I, "Creates a scheduled task.",
     "1 task text! the task's name (translatable, expanded)\n2 computer text the computer\n"
     "3 at-start bool at system start\n4 at-logon bool at logon\n5 weekly bool weekly, else daily\n"
     "6 days text the days\n7 time text the start time\n8 restart bool restart when idle ends\n"
     "9 flags text the flags\n10 program path the program\n11 working-folder path its folder\n"
     "12 arguments text its arguments\n13 account text the account\n14 password text the password"},
    {"Delete Scheduled Task", 2, kPrograms, I, "Deletes a scheduled task.",
     "1 task text! the task's name (translatable, expanded)\n2 computer text the computer"},

    // system information and state
    {"Get System Settings", 2, kSystem, I, "Reads a system setting.",
     "1 result var! receives the value\n2 setting num! the setting's number, 0 to 85"},
    {"Get OS or SP Level", 2, kSystem, I, "Reads the Windows release or its service pack.",
     "1 result var! receives the text\n2 os bool TRUE: the release word (XP, VISTA, SEVEN ...), FALSE: the service "
     "pack number {release=TRUE,service-pack=FALSE}"},
    {"Get Folder Location", 3, kSystem, I, "Reads a system folder.",
     "1 result var! receives the folder, ending in a backslash\n"
     "2 folder code! the folder (with parameter 3 TRUE the all-users one, where there is one): 0 Internet cache, "
     "1 cookies, 2 documents, 3 favourites, 4 music, 5 pictures, 6 videos, 7 network neighbourhood, 8 printers "
     "neighbourhood, 9 boot folder, 10 first CD-ROM drive, 11 administrative tools, 12 start menu, 13 startup, "
     "14 programs, 15 application data, 16 CD burning area, 17 desktop, 18 fonts, 19 user profile (all users: "
     "profiles root), 20 program files (all users: common files), 21 recent documents, 22 send-to, 23 system "
     "folder, 24 templates, 25 Windows folder, 26 quick launch, 27 IIS web root, 28 local application data\n"
     "3 all-users bool TRUE: the all-users folder"},
    {"Reboot Computer", 0, kSystem, I, "Restarts Windows and ends the script.", ""},
    {"Reboot and Resume", 0, kSystem, I, "Runs the setup once at the next logon, restarts Windows.", ""},
    {"Reboot and Login", 0, kSystem, I, "Runs the setup at every logon, restarts Windows.", ""},
    {"System Restore", 7, kSystem, I, "Begins or ends a system restore point.",
     "1 begin bool TRUE begins a restore point, FALSE ends one\n2 unused text not read\n"
     "3 result var receives the sequence number or an error word (needed to begin)\n"
     "4 description text the restore point's description (translatable, expanded)\n5 type code the type, 0 to 3\n"
     "6 sequence num the sequence number to end (expanded)\n7 remove bool TRUE removes the restore point"},
    {"Set 64 Bit Mode", 3, kSystem, I, "Chooses the registry and file-system view of later statements.",
     "1 win32 bool TRUE: the 32-bit view\n2 ia64 bool TRUE: Itanium\n3 x64 bool TRUE: the 64-bit view"},

    // shell integration
    {"Create Shortcut", -1, kShell, I, "Creates a shortcut (undone at uninstall).", kShortcut,
     R"zel(# the arguments as the command line has them: inside the script's double quotes each
# double quote of the command line is doubled (--open "first note.mnote")
# parameters 7 to 9 take a second field after "|": the not-new flag, an application
# identity, a pin text
Get Folder Location: PROGRAMS 14 FALSE
Create Shortcut: $TARGETDIR$\mirrowen.exe Mirrowen $PROGRAMS$\Mirrowen "Starts Mirrowen" "--open ""$TARGETDIR$\first note.mnote""" $TARGETDIR$ "$TARGETDIR$\mirrowen.ico|TRUE" "0|Pellory.Mirrowen" 1)zel"},
    {"Advertised Shortcut", -1, kShell, I, "Creates an advertised shortcut.", kShortcut},
    {"Create File Type", -1, kShell, I, "Registers a file type (undone at uninstall).",
     "1 program-id text the program identifier (translatable, expanded)\n2 application path the application\n"
     "3 description text the description (translatable, expanded)\n4 icon-file path the icon file\n"
     "5 icon-index num the icon's index\n6 extensions list the extensions, comma separated, each with its leading "
     "dot (\".mdoc\")\n"
     "7 verbs list verbs: a comma list of verbs, each verb a comma list of name, arguments, DDE message, DDE "
     "application, DDE topic; the command is the application in double quotes followed by the arguments",
     R"zel(# parameter 7 nests comma lists in the script's quotes. Write it from the inside out: at each
# level an item holding a comma, a blank or a double quote goes in double quotes, its own
# double quotes doubled.
# One verb, open %1:
#   the verb:       open,%1
#   the verb list:  "open,%1"
#   the parameter:  """open,%1"""
Create File Type: Mirrowen.Note $TARGETDIR$\mirrowen.exe "Mirrowen note" $TARGETDIR$\mirrowen.exe 0 .mnote """open,%1"""
# Two verbs, open "%1" and print /p "%1" (a quoted %1 keeps a path with blanks whole):
#   the verbs:      open,"""%1"""   and   print,"/p ""%1"""
#   the verb list:  "open,""""""%1""""""","print,""/p """"%1"""""""
#   the parameter:  the verb list in double quotes, its double quotes doubled
Create File Type: Mirrowen.Document $TARGETDIR$\mirrowen.exe "Mirrowen document" $TARGETDIR$\mirrowen.exe 1 .mdoc,.mdocx """open,""""""""""""%1"""""""""""""",""print,""""/p """"""""%1""""""""""""""")zel"},
    {"Advertised File Type", -1, kShell, I, "Registers an advertised file type.",
     "1 program-id text the program identifier (translatable, expanded)\n"
     "3 description text the description (translatable, expanded)"},
    {"Create Media Center", -1, kShell, I, "Registers the program with Media Center.",
     "1 program path the program\n2 context text the context\n3 image path the image\n"
     "4 application-id text the application identity\n5 title text the title (translatable)"},
    {"Delete Media Center", 1, kShell, I, "Removes a Media Center registration.",
     "1 application-id text the application identity"},
    {"Create Games Explorer", 2, kShell, I, "Registers a game with the Games Explorer.",
     "1 definition path! the game definition library\n2 folder path the game's installation folder"},
    {"Delete Games Explorer", 1, kShell, I, "Unregisters a game.", "1 definition path! the game definition library"},

    // accounts, shares, access control: they act at once, and no uninstall undoes them
    {"Create User", -1, kAccounts, I,
     "Creates a local user account at once and adds it to local groups (also when the user exists); every failure "
     "is passed over. Not undone at uninstall. The password goes to the system only, never to a log or file.",
     "1 user text! the user's name (expanded)\n2 full-name text the full name (translatable, expanded)\n"
     "3 description text the description (translatable, expanded)\n4 password text the password (expanded)\n"
     "5 fixed-password bool the user cannot change the password\n6 never-expires bool the password never expires\n"
     "7 disabled bool the account is disabled\n8 computer text the computer (expanded; empty: this one)\n"
     "9 groups list the groups to join (translatable, expanded): a comma list whose entries are comma lists, the "
     "first entry of each being a group name; the built-in groups (Administrators, Users, Power Users, ...) are "
     "found by their identifiers, so their English names work on every system",
     "# one group of two words: the entry, then the list, then the script's quotes, each doubled in turn\n"
     "Create User: svcuser \"Service User\" \"runs the service\" $PASSWORD$ TRUE TRUE FALSE \"\" "
     "\"Users,\"\"\"\"\"\"Power Users\"\"\"\"\"\"\""},
    {"Delete User", 2, kAccounts, I, "Deletes a local user account at once (the system's answer is passed over).",
     "1 user text! the user's name (expanded)\n2 computer text the computer (expanded; empty: this one)"},
    {"Create Group", 3, kAccounts, I,
     "Creates a local group at once (the system's answer is passed over). Not undone at uninstall.",
     "1 group text! the group's name (expanded)\n2 description text the description (translatable, expanded)\n"
     "3 computer text the computer (expanded; empty: this one)"},
    {"Delete Group", 2, kAccounts, I, "Deletes a local group at once (the system's answer is passed over).",
     "1 group text! the group's name (expanded)\n2 computer text the computer (expanded; empty: this one)"},
    {"Create Share", -1, kAccounts, I,
     "Shares a folder (or, for a name without \"\\\" and \":\", a printer) at once: no user limit, no password, "
     "kept across restarts; failures are passed over. Not undone at uninstall.",
     "1 path path! the folder (\"C:\" alone: the drive's root), optionally followed by \"|\" and a computer\n"
     "2 share text the share's name (translatable, expanded)\n3 remark text the remark (translatable, expanded)"},
    {"Delete Share", -1, kAccounts, I, "Removes a share at once; failures are passed over.",
     "1 share text! the share's name, optionally followed by \"|\" and a computer (translatable, expanded)"},
    {"Set Access Control", -1, kAccounts, I,
     "Changes the access list of a file or folder, share, registry key, service or printer at once: grants read "
     "or full access to accounts (each grant first removes the account's entries, so read and full together leave "
     "full), or resets the list. Failures (no such object, an unknown account) are passed over. Not undone at "
     "uninstall.",
     "1 object text! the object's name (translatable, expanded); a registry key as its root name "
     "(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG), a backslash "
     "and its path, in the registry view of the bitness mode\n"
     "2 everyone bool Everyone\n"
     "3 current-user bool the user the setup runs as\n4 authenticated bool Authenticated Users\n"
     "5 named bool the account of parameter 6\n"
     "6 account text an account name, or an identifier written \"S-1-...\" (translatable, expanded)\n"
     "7 read bool grant read and execute (0x1200A9; printers: print)\n"
     "8 full bool grant all access (0x1F01FF; printers: printer and document administration)\n"
     "9 add bool add entries (else 10 and 11 apply)\n"
     "10 reset-empty bool reset to an empty list (no one has access)\n"
     "11 reset-none bool reset to no list (everyone has every access)\n"
     "12 file bool a file or folder\n13 share bool a share\n14 registry bool a registry key\n"
     "15 service bool a service\n16 printer bool a printer (the last kind chosen counts; none chosen: nothing "
     "happens)",
     "# Users may read and change the product's settings key, and its entries reach the keys below\n"
     "Set Access Control: \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellory\\Mirrowen\" FALSE FALSE FALSE TRUE Users FALSE "
     "TRUE TRUE FALSE FALSE FALSE FALSE TRUE FALSE FALSE"},

    // .NET, COM, ODBC
    {"Install Assembly", -1, kDotNet, I, "Installs .NET assemblies (undone at uninstall).",
     "1 assemblies path the assembly files on the build machine, carried in the setup\n"
     "2 gac bool TRUE: into the global assembly cache\n3 folder path the target folder\n"
     "4 name text the assemblies' name that the uninstall removes from the global assembly cache (default: the file "
     "name without its extension)"},
    {"Register Assembly", -1, kDotNet, I, "Registers a .NET assembly for COM.",
     "1 assembly text! the assembly, optionally followed by \"|\" register flag and \"|\" code-base flag"},
    {"Remove Assemblies", -1, kDotNet, I, "Removes the assemblies of the setup's installer package.", ""},
    {"Generate Native Images", -1, kDotNet, I, "Compiles native images of an assembly.",
     "1 assembly path! the assembly, optionally followed by \"|\" and the install flag"},
    {"Run .NET Installer Class", 2, kDotNet, I, "Runs the installer classes of an assembly.",
     "1 assembly path! the assembly\n2 install bool TRUE installs, FALSE uninstalls"},
    {"Register Library", 3, kDotNet, I, "Registers or unregisters a COM library.",
     "1 library path! the library\n2 register bool TRUE registers, FALSE unregisters\n"
     "3 result var receives TRUE or FALSE (may be empty)"},
    {"Create ODBC DSN", -1, kDotNet, I, "Creates an ODBC data source (undone at uninstall).",
     "1 name text! the data source's name\n2 driver text the driver's name\n3 system bool TRUE: a system data source\n"
     "4 attributes text name=value lines"},
    {"Install ODBC Driver", -1, kDotNet, I, "Installs an ODBC driver (undone at uninstall).",
     "1 driver text! the driver's name\n2 driver-file path the driver library on the build machine, carried in the "
     "setup\n3 setup-file path its setup library on the build machine, when it has one (it may be the driver "
     "library)\n4 folder path the target folder\n6 attributes text name=value lines"},

    // IIS
    {"Create IIS Site", -1, kIis, I, "Creates an IIS web site.",
     "1 name text! the site's description (translatable)\n2 site num the site's number\n3 address text the IP address\n"
     "4 host text the host header\n5 port num the port\n6 secure-port num the secure port\n"
     "7 timeout num the connection time-out\n8 keep-alive bool keep connections alive\n9 log bool log visits\n"
     "10 asp bool enable ASP\n11 exe bool enable \"*.exe\" extensions\n12 unlimited bool unlimited connections\n"
     "13 flag bool IIS 7 and later: the site starts with the server\n"
     "14 connections num maximum connections\n15 size num server size"},
    {"Delete IIS Site", 1, kIis, I, "Deletes an IIS web site.", "1 site num! the site's number"},
    {"Control IIS Site", 2, kIis, I, "Starts, stops, pauses or continues a site.",
     "1 site num! the site's number\n2 operation code 0 start, 1 stop, 2 pause, 3 continue"},
    {"Create Virtual Folder", -1, kIis, I, "Creates an IIS virtual folder.",
     "1 name text! the folder's name (translatable)\n2 path path the physical path\n3 source bool source access\n"
     "4 read bool read\n5 write bool write\n6 browse bool directory browsing\n7 log bool log visits\n"
     "8 index bool index the content\n9 application text the application mode, optionally \"|\" and a pool\n"
     "10 execute text 0 none, 1 scripts, 2 scripts and executables; optionally \"|\" and an ASP.NET version\n"
     "11 default-document bool enable the default document\n12 documents text the default documents\n"
     "13 footer text the document footer\n14 anonymous bool anonymous authentication\n"
     "15 windows bool Windows authentication\n16 basic bool basic authentication\n"
     "17 mime list extension=type entries\n18 site num the site's number"},
    {"Delete Virtual Folder", 2, kIis, I, "Deletes an IIS virtual folder.",
     "1 site num! the site's number\n2 name text! the folder's name"},
    {"Get IIS Site List", 1, kIis, I, "Lists the IIS sites.", "1 result var! receives the site names"},
    {"Get IIS Site Index", 2, kIis, I, "Finds the number of a site.",
     "1 name text the site's name (translatable)\n2 result var! receives the number, 0 when not found"},
    {"Get IIS Property", 6, kIis, I, "Reads a property of a site or folder.",
     "1 of-site bool! TRUE: the site itself\n2 unused text not read\n3 site text the site's number, optionally \"|\" "
     "and the extended flag\n4 folder path the folder (when 1 is FALSE)\n5 property text the property's name\n"
     "6 result var! receives the value or !ERROR!"},
    {"Set IIS Property", 6, kIis, I, "Sets a property of a site or folder.",
     "1 of-site bool TRUE: the site itself\n2 unused text not read\n3 site text the site's number\n"
     "4 folder path the folder\n5 property text the property's name\n6 value text the value"},
    {"IIS Anonymous User", 1, kIis, I, "Reads the anonymous account of IIS.", "1 result var! receives the account"},

    // installation
    {"Install Files", -1, kInstall, I,
     "Installs files of the build machine, carried in the setup's data folder (undone at uninstall). "
     "SOURCE names files, folders or wildcards relative to the script; \"recursive\" takes subfolders too.",
     "3 folder path! the target folder, usually $TARGETDIR$\n4 read-only bool read-only\n5 hidden bool hidden\n"
     "6 system bool system\n7 required bool a file not written fails the statement\n"
     "9 self-register bool self-register\n10 shared bool shared, reference-counted\n"
     "11 permanent bool never removed\n12 only-if-absent bool only when absent"},
    {"Apply Changes", -1, kInstall, I, "Applies the recorded changes (or runs the installer package).",
     "1 dialog text the progress dialog (Windows Installer mode)\n2 result var receives the outcome\n"
     "3 install bool install\n4 uninstall bool uninstall"},
    {"Apply Patch", -1, kInstall, I, "Applies the setup's patch package.", "1 result var receives the outcome"},
    {"Is MSI Setup Installed", 2, kInstall, I, "Tests whether a Windows Installer product is installed.",
     "1 product-code text the product code\n2 result var! receives TRUE or FALSE"},
    {"Transform Instance", -1, kInstall, I, "Installs a further instance of the product.", ""},
    {"Run Light Mode Setup", 4, kInstall, I, "Runs a light-mode installer package.",
     "1 package path! the package (expanded)\n2 result var receives the outcome (may be empty)\n"
     "3 arguments text its arguments\n4 wait bool TRUE: waits"},

    // media
    {"Extract 7Zip Archive", 6, kMedia, I, "Unpacks a 7z archive through the archive library.",
     "1 archive path! the archive (expanded)\n2 folder path! the target folder (expanded)\n"
     "3 result var receives SUCCESS or the failure (may be empty)\n4 password text the password (expanded)\n"
     "5 overwrite bool TRUE: existing files are overwritten\n6 mode bool the mode flag"},
    {"Web Media Block", 2, kMedia, I, "Names a web media block and where to fetch it.",
     "1 block text the block's name (a legal file name)\n2 urls text the download URLs"},

    // user interface
    {"Display Dialog", 6, kUi, I, "Shows a wizard page.",
     "1 dialog text! the dialog's name (its file in the support folder is NAME.dfm)\n"
     "2 result var receives the button pressed (may be empty)\n3 modal bool TRUE: waits for the user\n"
     "4 skip-variable var a variable (NAME or $NAME$, may be empty): the page is passed over while its truth "
     "equals parameter 6\n"
     "5 unused text not read\n6 skip-value bool the truth of parameter 4's variable at which the page is passed over"},
    {"Hide Dialog", -1, kUi, I, "Hides the modeless dialog.", ""},
    {"MessageBox", 5, kUi, I, "Shows a message box.",
     "1 caption text the caption\n2 text text the message\n"
     "3 icon code! the icon: 0 information, 1 question, 2 warning, 3 error\n"
     "4 buttons code! the buttons: 0 Abort/Retry/Ignore, 1 OK, 2 OK/Cancel, 3 Retry/Cancel, 4 Yes/No, "
     "5 Yes/No/Cancel\n"
     "5 result var receives the button pressed: OK, CANCEL, ABORT, RETRY, IGNORE, YES or NO (may be empty)"},
    {"MessageBalloon", 4, kUi, I, "Shows a balloon at the tray icon.",
     "1 title text the title\n2 text text the message\n3 icon code! the icon: 0 information, 1 warning, 2 error\n"
     "4 seconds num! the display time, 10 to 30 seconds"},
    {"System Tray", 4, kUi, I, "Works the tray icon.",
     "1 minimise bool minimise to the tray\n2 show bool show the tray icon\n3 restore bool restore from the tray\n"
     "4 remove bool remove the tray icon and restore"},
};

#undef ROOTS

// The entry count, taken as the array's size divided by one entry's size, so adding or removing an
// entry above changes it with no edit here. Like kCatalog it is declared extern, because a const
// object at namespace scope would otherwise stay internal to this file.
extern const size_t kCatalogSize = sizeof kCatalog / sizeof kCatalog[0];

}  // namespace vornik::catalog_data
