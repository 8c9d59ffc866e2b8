/*
 * Keeps the text of the engine's message and progress windows and makes those windows through
 * factories kept in the engine state, using the plain classes when none is installed.
 */
#include "tzmsg.h"

#include "engine_state.h"

namespace xb {


void TTzMsg::Show(const std::string& message) {
    // An empty argument keeps the stored text, so Show() shows the last message again.
    if (!message.empty()) FMessage = message;
    FVisible = true;
    Display();
}

void TTzMsg::Hide() {
    FVisible = false;
    Conceal();
}

TTzProgress100::TTzProgress100(const std::string& caption) {
    FCaption = caption;
    FMessage.assign(100, '|');
}

void TTzProgress100::DoProgress() {
    // From 2 the bar drops to one "|"; the next call finds 1 and restarts at 100, so the bar never
    // shows empty.
    if (FRemaining <= 1)
        FRemaining = 100;
    else
        --FRemaining;
    Show(std::string(static_cast<std::size_t>(FRemaining), '|'));
}

void SetTzMsgFactory(TzMsgFactory factory) { Engine().messageWindows = std::move(factory); }
void SetTzProgressFactory(TzProgressFactory factory) { Engine().progressWindows = std::move(factory); }

std::unique_ptr<TTzMsg> NewTzMsg() {
    if (Engine().messageWindows) return Engine().messageWindows();
    return std::make_unique<TTzMsg>();
}

std::unique_ptr<TTzProgress100> NewTzProgress100(const std::string& caption) {
    if (Engine().progressWindows) return Engine().progressWindows(caption);
    return std::make_unique<TTzProgress100>(caption);
}

}  // namespace xb
