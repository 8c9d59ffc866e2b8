// The engine's small message window and its progress variant.
//
// The engine only keeps the text; a platform layer paints it. Without one
// (tests, the dot prompt) Show and Hide do nothing visible. The desktop
// program installs a factory that makes its own windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace xb {

class TTzMsg {
public:
    virtual ~TTzMsg() = default;
    // A non-empty message replaces the stored one; then the window shows it.
    virtual void Show(const std::string& message = std::string());
    virtual void Hide();
    const std::string& Message() const { return FMessage; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption) { FCaption = caption; }
    bool Visible() const { return FVisible; }

protected:
    // Paints the stored message; the platform overrides it.
    virtual void Display() {}
    virtual void Conceal() {}
    std::string FMessage;
    std::string FCaption;
    bool FVisible = false;
};

// A bar of 100 "|" characters; each DoProgress removes one, and an empty bar
// starts again at 100.
class TTzProgress100 : public TTzMsg {
public:
    explicit TTzProgress100(const std::string& caption = "Progress");
    void DoProgress();
    int Remaining() const { return FRemaining; }

private:
    int FRemaining = 100;
};

// Window factories used by the engine and the components.
using TzMsgFactory = std::function<std::unique_ptr<TTzMsg>()>;
using TzProgressFactory = std::function<std::unique_ptr<TTzProgress100>(const std::string& caption)>;
void SetTzMsgFactory(TzMsgFactory factory);
void SetTzProgressFactory(TzProgressFactory factory);
std::unique_ptr<TTzMsg> NewTzMsg();
std::unique_ptr<TTzProgress100> NewTzProgress100(const std::string& caption = "Progress");

}  // namespace xb
