// A setup's wizard walked to its end on the display Wine draws on, a picture of each page
// saved as OUTPUT\N-Name.bmp in the order the pages came.
//
// By default each page's licence option is accepted, when it has one, and its default button
// pressed; the progress page goes on by itself. A step file says more, one step a line:
//   Destination: Setup will install=C:\Apps\Mirrowen   (the edit box after the text that is,
//                                                  or starts with, "Setup will install")
//   Components: Documentation=off
//   Ready: Cancel                            (a button: the page is left with it)
// A step's page is a default page's name (Welcome, Licence, Destination, Components, Ready,
// Progress, Finish), the page's caption, or any text on the page. "#" starts a comment.
#pragma once

#include <string>
#include <vector>

namespace vornik::check {

struct WizardStep {
  std::string page;
  std::string field;  // empty: `value` is a button to press
  std::string value;
};

// The steps of a step file's text; lines that are no step are named in `errors`.
std::vector<WizardStep> ParseWizardSteps(const std::string& text, std::vector<std::string>& errors);

struct WizardWalk {
  std::string setup, output, stepsFile;
  std::vector<std::string> arguments;
};

// Walks the wizard; prints "page N: NAME" for each page and "exit code: N" (the setup's,
// whole) last. Returns 0 when the setup ended with 0, 1 when with another code, 90 when a page
// could not be passed (the setup is then ended), 2 when the step file is wrong.
int WalkWizard(const WizardWalk& walk);

}  // namespace vornik::check
