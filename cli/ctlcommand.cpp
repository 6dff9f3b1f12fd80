/*
 * Holds the help text of every korvanectl command and one static table that ties each command name
 * to its positional argument counts, accepted option words, lowest login role, help text and the
 * TCtlCommands member that runs it. All builds that table once and hands it out as a span. Find
 * looks a command up in it by exact name, and Takes checks an option word against one entry's
 * list. Nothing checks the help strings against the table, so an option or argument count changed
 * in one place must be changed in the other by hand.
 */
#include "ctlcommand.h"

#include <algorithm>
#include <array>

#include "controlprotocol.h"
#include "ctlcommands.h"

namespace korvane {
namespace {

// The status entry takes no positional arguments and no options, matching this text, and needs no
// login.
constexpr char kStatusHelp[] = R"(Usage: korvanectl status

Prints the service's version, the state of the reference address ping, whether the
SNMP trap receiver runs and on which port, and the number of rules.
)";

// --json is the only option word in the rules entry's list.
constexpr char kRulesHelp[] = R"(Usage: korvanectl rules [--json]

Prints one line per rule: its number, name, condition and action as the configuration
client words them, and its live state (unknown, normal or alarm; watchdogs with the
number of items in alarm; "disabled" for a disabled rule).

  --json    one JSON array of objects: number, row, name, enabled, conditionType,
            condition, actionType, action, state, stateCode, alarmCount
)";

// The log entry lists -f, --follow and --wait as three separate words, so an alias added to this
// text must also be added to the entry's option list.
constexpr char kLogHelp[] = R"(Usage: korvanectl log [-f] [--wait MS]

Prints the service's log lines as the service sends them, each after the local time it
arrived. The service sends only new lines over the control channel and keeps no history
there: without -f korvanectl prints what arrives within MS milliseconds (default 1000)
and ends; the full history is the service's log file Korvane2_srv.log.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
)";

// events takes --json on top of the log options, and its entry lists all four words.
constexpr char kEventsHelp[] = R"(Usage: korvanectl events [-f] [--wait MS] [--json]

Prints every rule action the service runs (what the tray notifier shows as a pop-up):
time, rule number and name, state, sensor, device, address and the pop-up text.
Without -f it listens MS milliseconds (default 1000) and ends.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
  --json         one JSON object per line
)";

// show needs exactly one positional argument, N: its entry's smallest and largest counts are both
// 1.
constexpr char kShowHelp[] = R"(Usage: korvanectl show N

Prints rule N as indented rules-file XML (root Rules, one Rule element), as `change`
takes it back. Device passwords are left empty.
)";

// export allows zero or one positional argument, so a call without N is accepted and exports all
// rules.
constexpr char kExportHelp[] = R"(Usage: korvanectl export [N] [-o FILE]

Prints all rules, or rule N, in the rules-file form (declaration and one line), as
`add` takes them back. Device passwords are left empty.

  -o, --output FILE   write to FILE instead of standard output
)";

// add, change, remove, enable and disable are all entered with the administrator role, matching
// the "Needs the login" wording of their texts.
constexpr char kAddHelp[] = R"(Usage: korvanectl add FILE

Adds every Rule element of FILE (rules-file XML, root Rules) as a new rule, in order,
and prints the number the service gave each. Needs the login.
)";

// change takes exactly two positional arguments, N and FILE, in that order.
constexpr char kChangeHelp[] = R"(Usage: korvanectl change N FILE

Replaces rule N by the one Rule element of FILE (rules-file XML, root Rules). A relay
action whose Pass is empty keeps the device password rule N has now. Needs the login.
)";

constexpr char kRemoveHelp[] = R"(Usage: korvanectl remove N

Removes rule N. Needs the login.
)";

constexpr char kEnableHelp[] = R"(Usage: korvanectl enable N

Enables rule N: its condition is evaluated and its action runs again. Needs the login.
)";

constexpr char kDisableHelp[] = R"(Usage: korvanectl disable N

Disables rule N: it stays in the list and in the rules file but evaluates nothing and
runs nothing until it is enabled. Needs the login.
)";

// The literal {settings} marker stays in this string as stored; nothing in this file replaces it
// with the key list. The entry allows any number of positional words (kAny) so that "set" and its
// KEY=VALUE pairs fit. It logs in with no role, because the member itself checks for "set".
constexpr char kSettingsHelp[] = R"(Usage: korvanectl settings [--json]
       korvanectl settings set KEY=VALUE...

Without arguments prints the global settings as KEY=VALUE lines (the secrets SmtpPass,
TrapCommunity and TrapUsers are not shown).
`set` changes the named keys and sends all settings to the service; it prints the
settings the service then reports. Keys (case does not matter):
{settings}Secrets are not taken from the command line: give SmtpPass=- (or TrapCommunity=-,
TrapUsers=-) to be asked on the terminal (or to read the first line of standard input
when there is no terminal).

Who may send traps: TrapVersions lists the accepted SNMP versions (v1,v2c,v3); a
TrapCommunity other than empty is the only v1/v2c community accepted; TrapUsers are the
SNMPv3 users, separated by ";", each as
  NAME ENGINE-ID [AUTH AUTH-KEY [PRIV PRIV-KEY]]
with the box's engine ID in hex, AUTH one of SHA, SHA-224, SHA-256, SHA-384, SHA-512 and
PRIV one of AES, AES-192, AES-256; keys of 8 characters or more. Informs are answered
under the service's own engine ID, which its log names when the receiver starts.
`set` needs the login.
)";

// --yes sits in the test entry's option list beside --state and --ip; the shutdown check described
// here is left to the member that runs the command.
constexpr char kTestHelp[] =
    R"(Usage: korvanectl test N [--state alarm|normal] [--ip ADDRESS] [--yes]

Runs the action of rule N once as a test, with the sample event of the configuration
client (sensor "Sensor TEST", device "Tessaro TEST", value 10.5 C), and prints the
result the service reports. Actions that report no result (none, sound, run
application, shutdown) are reported as started once the service logs the test.
Needs the login.

  --state alarm|normal   the state of the test event (default alarm)
  --ip ADDRESS           the address of the test event (default 192.168.1.99); a relay
                         output whose address is %IP% is switched there
  --yes                  needed to test the shutdown action
)";

// operator-password takes no positional arguments and only --remove. It is entered with the
// administrator role even though it concerns operators.
constexpr char kOperatorPasswordHelp[] = R"(Usage: korvanectl operator-password [--remove]

Sets the operator password: asked twice on the terminal without echo, or read from the
first line of standard input when there is no terminal. Operators log in with it (several
at once) to see and handle alarms; they never change rules or settings. It must differ
from the administrator's password. It travels sealed under the administrator's password,
never readable on the way. Needs the login (the administrator's).

  --remove   remove the operator password: nobody logs in as operator any more
)";

// alarms needs no login in the table, unlike ack, clear, mute and unmute, which are entered with
// the operator role.
constexpr char kAlarmsHelp[] = R"(Usage: korvanectl alarms [--all] [--json] [-f]

Prints the open alarms the service keeps, one line each: ID, state, rule, device,
source, last value, first and last seen, how many alarm events, and who acknowledged
it until when. An alarm opens on an event in the alarm state of a rule (trap or
watchdog), counts the repeats, and clears on the normal state, by its rule's
auto-clear time or by hand (`clear`). A poll of the box may clear an alarm whose clear
trap was lost, or raise one whose alarm trap was lost (state "cleared by poll", "open,
raised by poll"). The service's own alarms about boxes whose traps stay away, "trap
path broken" and "box unreachable" (see `boxes`), show their name as the rule.

  --all          cleared alarms too (kept for AlarmRetention seconds)
  --json         one JSON array of the alarms
  -f, --follow   then print every change as the service reports it, until the
                 connection ends or korvanectl is stopped
)";

// ack needs at least one ID and takes any number of them (smallest 1, largest kAny). Both
// --until-clear and --for are accepted words, so requiring exactly one of them is left to the
// member.
constexpr char kAckHelp[] =
    R"(Usage: korvanectl ack ID... (--until-clear | --for DURATION) [--comment TEXT]

Acknowledges the alarms ID...: their actions stop for repeats and raises, and no
escalation runs. An acknowledgement until clear ends when the alarm clears, so the
next raise is news again; one for a DURATION (90s, 30m, 2h, 1d, 1w) holds through
clears and raises until then. Stored before the service answers. Needs a login: an
operator's (--operator) or the administrator's.
)";

// clear accepts one or more IDs and no options.
constexpr char kClearHelp[] = R"(Usage: korvanectl clear ID...

Clears the open alarms ID... by hand (for rules that never see the normal state).
Needs a login: an operator's (--operator) or the administrator's.
)";

// mute takes exactly two positional words: the kind (rule or device), then N or PATTERN.
constexpr char kMuteHelp[] =
    R"(Usage: korvanectl mute (rule N | device PATTERN) --for DURATION [--comment TEXT]

Mutes rule N, or every rule for the devices whose address matches PATTERN ('*' and
'?', e.g. 10.0.3.*), for DURATION (90s, 30m, 2h, 1d, 1w): conditions keep
evaluating and alarms keep opening and closing, only the actions do not run (the
log counts them). Alarms still open and unacknowledged when the mute ends go on to
escalation. Prints the mute's number. Needs a login: an operator's (--operator) or the
administrator's.
)";

// unmute, like clear, accepts one or more numbers and no options.
constexpr char kUnmuteHelp[] = R"(Usage: korvanectl unmute MUTE...

Ends the mutes numbered MUTE... (as `mutes` shows them). Needs a login: an operator's
(--operator) or the administrator's.
)";

// mutes only lists and needs no login, while mute and unmute need the operator role; Find tells
// the three apart only by exact name.
constexpr char kMutesHelp[] = R"(Usage: korvanectl mutes [--json]

Prints the mutes in force: number, what is muted, until when, by whom and why.

  --json    one JSON array of the mutes
)";

// capture is entered with the administrator role and takes no positional argument, so the file can
// come only through -o or --output.
constexpr char kCaptureHelp[] = R"(Usage: korvanectl capture -o FILE

Fetches the service's trap capture: the last datagrams that reached its trap port
(TrapCapture in the service's settings, 10000 by default), traps or not, with their
senders and the times they came, as a pcap file that tcpdump and Wireshark read (each
datagram in an IPv4 and UDP header made up for it; Wireshark decodes it as SNMP on port
162, elsewhere with "Decode As", tcpdump with -T snmp). The file holds v1/v2c communities
as they travelled, and is written readable by its owner alone. Needs the login.

  -o, --output FILE   the file to write ("-": standard output)
)";

// replay takes exactly one positional argument, FILE, and needs no login, since this text says the
// rules it fetches from the service need none.
constexpr char kReplayHelp[] =
    R"(Usage: korvanectl replay FILE [--rules RULES.xml] [--settings INI] [--all] [--json]

Replays the traps of FILE (a capture of `capture`, or one tcpdump or Wireshark took on the
trap port: pcap or pcapng) through the rules, performing nothing: no relay is switched,
no mail, SMS or pop-up sent, no program run. Each datagram is decoded as the service's
receiver decodes it, and the rules see the traps in time order, with the capture's times.
For each trap it prints the service's log line, each rule that would fire with what its
action would do (the pop-up, e-mail subject and body, SMS text, program and parameters,
relay and state, every macro expanded), and the rules that would not fire, by the first
reason (trap kind, a pattern, edge, range, a repeat inside the rule's de-duplication
window, the rule disabled: disabled rules see no trap, as in the service). Datagrams that the service would refuse (version, community, SNMPv3 user) or
that are no SNMP trap are named as such; the rest of the file is replayed all the same.

Alarms start afresh: the first alarm event of a rule and device opens the alarm and runs
the action, as in the service; repeats inside the rule's de-duplication window run
nothing, and auto-clear follows the capture's times. Acknowledgements, mutes and
escalations of the running service are not replayed, nor are SNMPv3 informs (they are
checked against the service's own engine clock); the alarm numbers are the replay's own.

  --rules RULES.xml   the rules of this file (root Rules, as `export` writes them) instead
                      of the service's (which are fetched without a login); a rule without
                      an ID is numbered by its place in the file
  --settings INI      the service's settings file: TrapVersions, TrapCommunity, TrapUsers
                      (SNMPv3 traps are read only with them; sealed values need the key
                      file beside it) and AlarmTracking. Without it every version and
                      community is taken and SNMPv3 traps are refused.
  --all               name every rule that would not fire (by default ten per reason)
  --json              one JSON object per datagram and a summary object, one a line
)";

// boxes only lists and needs no login; box, below, changes settings and is entered with the
// administrator role.
constexpr char kBoxesHelp[] = R"(Usage: korvanectl boxes [--json]

Prints the boxes that send traps, as the service learned them from their traps (or was
told of them with `box`): address, name, last trap, traps received, the longest gap
between two of them so far, the longest silence allowed, the web port polled, what the
watch found and the last poll's result. A box silent for longer than its longest silence
is polled: "trap path broken" when it answers (its traps are lost on the way), "box
unreachable" when it does not; both are alarms (`alarms`) that clear by themselves
when traps or answers come back.

  --json    one JSON array of the boxes
)";

// box takes exactly one PATTERN. --forget shares an option list with --silence and --web-port, so
// keeping them apart is up to the member.
constexpr char kBoxHelp[] =
    R"(Usage: korvanectl box PATTERN [--silence DURATION|off|default] [--web-port N]
       korvanectl box PATTERN --forget

Sets the boxes whose address matches PATTERN ('*' and '?', e.g. 10.0.3.*). An address
that names no box adds one, watched from now as if its first trap had come.

  --silence DURATION   the longest silence of those boxes (at least 60s; 30m, 2h, 1d):
                       silent longer, a box is polled
  --silence off        its silence raises nothing (a box that sends traps only when
                       something happens)
  --silence default    the TrapSilence setting applies again
  --web-port N         the web port it is polled on; 0: the port a rule names for its
                       address, else 80
  --forget             forget the boxes; their alarms clear. A box is learned again by
                       its next trap.

Needs the login.
)";

// help allows any number of positional words, although this text names only one COMMAND.
constexpr char kHelpHelp[] = R"(Usage: korvanectl help [COMMAND]

Prints the overview, or the help of COMMAND.
)";

}  // namespace

// The table is a function-local static built on the first call. It lives for the rest of the
// program, so the returned span and any pointer Find takes into it stay valid.
std::span<const TCtlCommand> TCtlCommand::All() {
  // A member of TCtlCommand, so that it may name the members of TCtlCommands that run the
  // commands. "settings" logs in only for "settings set", which its member checks. A command
  // that an operator may run logs in as roOperator: the administrator may run it as well.
  using T = TCtlCommands;
  // Each entry's role is one of these three. kNone runs without a login, kOperator is for the
  // alarm-handling commands, and kAdmin is for commands that change rules, settings, passwords or
  // boxes, or that test actions or fetch the capture.
  constexpr int32_t kNone = roNone;
  constexpr int32_t kOperator = roOperator;
  constexpr int32_t kAdmin = roAdministrator;
  // The 25 must equal the number of entries: one more fails to compile, and one fewer leaves a
  // value-initialized entry at the end. The fields are, in order: name, smallest and largest
  // positional argument counts (kAny has no upper bound), option words, role, help text and
  // member. For example, change is 2, 2 for N FILE, and export is 0, 1 for an optional N.
  static const std::array<TCtlCommand, 25> commands = {{
      {"status", 0, 0, {}, kNone, kStatusHelp, &T::Status},
      {"rules", 0, 0, {"--json"}, kNone, kRulesHelp, &T::Rules},
      {"log", 0, 0, {"-f", "--follow", "--wait"}, kNone, kLogHelp, &T::Log},
      {"events", 0, 0, {"-f", "--follow", "--wait", "--json"}, kNone, kEventsHelp, &T::Events},
      {"show", 1, 1, {}, kNone, kShowHelp, &T::Show},
      {"export", 0, 1, {"-o", "--output"}, kNone, kExportHelp, &T::Export},
      {"add", 1, 1, {}, kAdmin, kAddHelp, &T::Add},
      {"change", 2, 2, {}, kAdmin, kChangeHelp, &T::Change},
      {"remove", 1, 1, {}, kAdmin, kRemoveHelp, &T::Remove},
      {"enable", 1, 1, {}, kAdmin, kEnableHelp, &T::Enable},
      {"disable", 1, 1, {}, kAdmin, kDisableHelp, &T::Disable},
      {"settings", 0, kAny, {"--json"}, kNone, kSettingsHelp, &T::Settings},
      {"test", 1, 1, {"--state", "--ip", "--yes"}, kAdmin, kTestHelp, &T::Test},
      {"operator-password",
       0,
       0,
       {"--remove"},
       kAdmin,
       kOperatorPasswordHelp,
       &T::OperatorPassword},
      {"alarms", 0, 0, {"--all", "--json", "-f", "--follow"}, kNone, kAlarmsHelp, &T::AlarmList},
      {"ack", 1, kAny, {"--until-clear", "--for", "--comment"}, kOperator, kAckHelp, &T::Ack},
      {"clear", 1, kAny, {}, kOperator, kClearHelp, &T::Clear},
      {"mute", 2, 2, {"--for", "--comment"}, kOperator, kMuteHelp, &T::Mute},
      {"unmute", 1, kAny, {}, kOperator, kUnmuteHelp, &T::Unmute},
      {"mutes", 0, 0, {"--json"}, kNone, kMutesHelp, &T::MuteList},
      {"capture", 0, 0, {"-o", "--output"}, kAdmin, kCaptureHelp, &T::Capture},
      {"replay",
       1,
       1,
       {"--rules", "--settings", "--all", "--json"},
       kNone,
       kReplayHelp,
       &T::Replay},
      {"boxes", 0, 0, {"--json"}, kNone, kBoxesHelp, &T::BoxList},
      {"box", 1, 1, {"--silence", "--web-port", "--forget"}, kAdmin, kBoxHelp, &T::Box},
      {"help", 0, kAny, {}, kNone, kHelpHelp, &T::Help},
  }};
  return commands;
}

// The Name projection compares whole names exactly and case-sensitively, so "Status" or a prefix
// such as "stat" finds nothing and yields nullptr. If two entries shared a name, the earlier one
// would win.
const TCtlCommand* TCtlCommand::Find(std::string_view name) {
  const auto commands = All();
  const auto found = std::ranges::find(commands, name, &TCtlCommand::Name);
  return found != commands.end() ? &*found : nullptr;
}

// The option word must match an entry exactly. Aliases such as -f and --follow each need their own
// place in Options, and an empty list, as for status or show, refuses every option.
bool TCtlCommand::Takes(std::string_view option) const {
  return std::ranges::find(Options, option) != Options.end();
}

}  // namespace korvane
