#include "CompletionModel.h"

namespace fuzzmodel {
namespace {

bool Positive(std::string_view Text) { return Text.substr(0, 3) == "+OK"; }

std::string Flag(bool Value) { return Value ? "1" : "0"; }

std::string WithoutFirstBreak(std::string Text) {
    const std::size_t at = Text.find("\r\n");
    if (at != std::string::npos) Text.erase(at, 2);
    return Text;
}

struct CommandWord {
    std::string_view Word;
    bool TakesArgument;
    Awaiting Reply;
};

constexpr CommandWord kCommands[] = {
    {"USER", true, Awaiting::User}, {"PASS", true, Awaiting::Pass}, {"STAT", false, Awaiting::Stat},
    {"LIST", true, Awaiting::List}, {"TOP", true, Awaiting::Top},   {"RETR", true, Awaiting::Retr},
    {"DELE", true, Awaiting::Dele}, {"QUIT", false, Awaiting::Quit},
};

}  // namespace

bool CompletionModel::CommandSent(std::string_view Line) {
    Reset(Awaiting::None);
    // One line: its only CR and LF are the "\r\n" at its end.
    if (Line.size() < 2 || Line.substr(Line.size() - 2) != "\r\n") return false;
    const std::string_view body = Line.substr(0, Line.size() - 2);
    if (body.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    for (const auto& command : kCommands) {
        if (body.substr(0, command.Word.size()) != command.Word) continue;
        const std::string_view rest = body.substr(command.Word.size());
        if (command.TakesArgument ? rest.substr(0, 1) != " " : !rest.empty()) continue;
        Reset(command.Reply);
        return true;
    }
    return false;
}

std::vector<Due> CompletionModel::Read(std::string_view Bytes) {
    std::vector<Due> due;
    if (FAwaiting == Awaiting::None || Bytes.empty()) return due;
    // An end can only be where the new bytes are, or just before them.
    const std::size_t from = FGathered.size() < 4 ? 0 : FGathered.size() - 4;
    FGathered.append(Bytes);
    const bool hasBreak = FGathered.find("\r\n") != std::string::npos;
    const bool positive = Positive(FGathered);
    const std::string flag = Flag(positive);
    switch (FAwaiting) {
        case Awaiting::Top:
        case Awaiting::Retr: {
            const bool ended = FGathered.find("\r\n.\r\n", from) != std::string::npos || (!positive && hasBreak);
            if (!ended) return due;
            if (FAwaiting == Awaiting::Top) {
                if (positive) due.push_back({"TopDecode", FGathered});
                due.push_back({"Top|" + FGathered + "|" + flag, FGathered});
            } else {
                due.push_back({"Retr|" + FGathered + "|" + flag, FGathered});
            }
            break;
        }
        default: {
            if (!hasBreak) return due;
            const std::string text = WithoutFirstBreak(FGathered);
            const bool textPositive = Positive(text);
            switch (FAwaiting) {
                case Awaiting::Greeting:
                    due.push_back({"Connecting|" + FHostIP + "|" + text + "|" + Flag(textPositive), text});
                    break;
                case Awaiting::User: due.push_back({"User|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Pass: due.push_back({"Pass|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Stat: due.push_back({"Stat|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::List: due.push_back({"List|" + FGathered + "|" + flag, FGathered}); break;
                case Awaiting::Dele: due.push_back({"Dele|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Quit: due.push_back({"Disconnecing|" + text, text}); break;
                default: break;
            }
            break;
        }
    }
    Reset(Awaiting::None);
    return due;
}

}  // namespace fuzzmodel
