#pragma once
// The chat input's undo steps. The text view of the front end keeps none of its own, so the column
// remembers what the input held before each change the user made: a run of characters typed one after
// another is one step, as in an edit control; any other change (a paste, a deletion, typing somewhere
// else) is a step of its own. Text the program puts into the input ends every step.
#include <cstddef>
#include <string>
#include <vector>

namespace classroom {

class InputUndo {
public:
    static constexpr std::size_t kMostSteps = 100;

    // The user changed the input from before to after (UTF-8).
    void changed(const std::string& before, const std::string& after);
    // The program set the input's text: nothing before it can be undone.
    void reset();
    bool canUndo() const { return !steps_.empty(); }
    // The text the last step began with; the step is gone. Empty when nothing can be undone.
    std::string undo();

private:
    std::vector<std::string> steps_;
    std::size_t typedEnd_ = 0;  // where the last step's run of typed characters ends, in bytes; 0: no run
};

}  // namespace classroom
