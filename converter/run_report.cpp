/*
 * Turns the outcome of a run into JSON lines, one object for each changed user and then a closing
 * object for the run as a whole. Both public report writers pass their source of changes to one
 * shared routine, which builds the lines, gathers them into pieces and hands these to the caller's
 * `write`. The single-line functions give the same text without the line break. The closing line
 * comes last and is written for every outcome, so a reader can tell a finished report from one
 * that was cut short.
 */
#include "converter/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/code_page_437.h"

namespace merlan {
namespace {

using Json = nlohmann::ordered_json;

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCompleted:
      return "completed";
    case RunOutcome::kRefused:
      return "refused";
    case RunOutcome::kFailed:
      return "failed";
  }
  return "";
}

// ISO 8601 local time, without a zone: the clock the run reads has none.
std::string TimeText(const DateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

// One line; bytes that are not UTF-8 (a host path in a runtime error) become U+FFFD.
std::string Line(const Json& object) {
  // An indent of -1 puts the object on one line, and line breaks inside strings are escaped, so a
  // newline can only mean the end of an object.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json UserObject(const UserChange& change) {
  Json changes = Json::array();
  for (const UserChangeKind kind : change.Kinds())
    changes.push_back(ReportName(kind));
  const bool created = change.Created();
  // A created user has no earlier state, so the first half of each before/after pair is null: a
  // new user at level 20 gives `[null,20]`, one raised from 10 gives `[10,20]`.
  const Json none = nullptr;
  Json line;
  line["position"] = change.position;
  line["member"] = change.memberNumber;
  line["name"] = Cp437ToUtf8(change.name.view());
  line["change"] = changes;
  line["security"] = {created ? none : Json(change.securityBefore), change.securityAfter};
  line["password_changed"] = change.PasswordChanged();
  line["subscription"] = {created ? none : Json(Cp437ToUtf8(change.subscriptionBefore.view())),
                          Cp437ToUtf8(change.subscriptionAfter.view())};
  line["deleted"] = change.deletedAfter;
  line["clash"] = change.clashPosition == 0 ? Json(nullptr)
                                            : Json{{"position", change.clashPosition},
                                                   {"name", Cp437ToUtf8(change.clashName.view())}};
  return line;
}

Json EndObject(const RunEnd& end) {
  Json line;
  line["outcome"] = OutcomeName(end.outcome);
  line["message"] = end.message.empty() ? Json(nullptr) : Json(end.message);
  line["details"] = end.details;
  line["dry_run"] = end.dryRun;
  line["exit_code"] = end.exitCode;
  line["counters"] = {{"added", end.counters.AddedCount},
                      {"updated", end.counters.UpdatedCount},
                      {"moved", end.counters.MovedCount},
                      {"deleted", end.counters.DeletedCount}};
  // Unlike the message or the build date, which become null, this key is left out altogether when
  // no user was left. Within an entry, node 0 is reported as null.
  if (!end.left.empty()) {
    Json left = Json::array();
    for (const LeftUser& user : end.left)
      left.push_back({{"position", user.position},
                      {"name", Cp437ToUtf8(user.name)},
                      {"node", user.node != 0 ? Json(user.node) : Json(nullptr)}});
    line["on_line"] = std::move(left);
  }
  line["started"] = TimeText(end.started);
  line["database_build_date"] =
      end.databaseBuildDate ? Json(Cp437ToUtf8(*end.databaseBuildDate)) : Json(nullptr);
  return line;
}

}  // namespace

std::string ReportUserLine(const UserChange& change) {
  return Line(UserObject(change));
}

std::string ReportEndLine(const RunEnd& end) {
  return Line(EndObject(end));
}

namespace {

// The report from `forEach`, which hands each changed user to its visit.
template <typename ForEach>
void WriteReportOf(ForEach&& forEach, const RunEnd& end,
                   const std::function<void(std::string_view)>& write) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  std::string piece;
  // A refused run reports no users: `forEach` isn't called and the closing line is all that is
  // written.
  if (end.outcome != RunOutcome::kRefused) {
    forEach([&](const UserChange& change) {
      piece += ReportUserLine(change);
      piece += '\n';
      // The size is tested after a whole line is added, so lines are never split and a piece may
      // exceed 64 KiB: with 300-byte lines it goes out after the 219th, at 65,700 bytes. The
      // buffer is then reused, so `write` must not keep the view it gets.
      if (piece.size() >= kPiece) {
        write(piece);
        piece.clear();
      }
    });
  }
  piece += ReportEndLine(end);
  piece += '\n';
  write(piece);
}

}  // namespace

// Users appear in the order of the vector, which is not sorted here.
void WriteReport(const std::vector<UserChange>& changes, const RunEnd& end,
                 const std::function<void(std::string_view)>& write) {
  WriteReportOf(
      [&changes](const auto& visit) {
        for (const UserChange& change : changes)
          visit(change);
      },
      end, write);
}

void WriteReport(const RunChanges& changes, const RunEnd& end,
                 const std::function<void(std::string_view)>& write) {
  WriteReportOf([&changes](const auto& visit) { changes.ForEachByPosition(visit); }, end, write);
}

}  // namespace merlan
