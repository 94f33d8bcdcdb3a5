// What a dialog form file may contain: the control classes the dialog runtime creates, the
// handler names its event properties may name, and the Tag values each class gives a role.
// The builder checks compiled dialogs against these tables; the engine registers its classes
// and resolves handler names by them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/form_stream.h"

namespace vornik {

// The 44 control classes, in their registration order.
const std::vector<std::string_view>& DialogControlClasses();
bool IsDialogControlClass(std::string_view className);  // exact, letter case ignored

// The dialog's handler names ("Label1Click" ... "MetaTimerTimer").
const std::vector<std::string_view>& DialogHandlerNames();
bool IsDialogHandlerName(std::string_view name);  // letter case ignored

// Event properties are those whose name begins with "On" followed by an upper-case letter.
bool IsEventPropertyName(std::string_view propertyName);

// The Tag values that have a meaning for a class (0 always has). The root form's own Tags
// are those of `kDialogFormClass`.
inline constexpr std::string_view kDialogFormClass = "TPoolTemplate";
bool IsKnownControlTag(std::string_view className, int64_t tag);
// The known Tags of a class as text for messages, "0, 1, 2, 100".
std::string KnownControlTagsText(std::string_view className);

// The window size a form asks for. A form file holds its outer size (Width, Height, the
// window with its frame and caption) or its client size (ClientWidth, ClientHeight), or both:
// as the toolkit applies properties in file order, the later of the two wins in each
// direction. A value that is not an integer is passed over.
struct DialogFormSize {
  int64_t width = 0, height = 0;                 // design pixels; 0: the form gives none
  bool outerWidth = false, outerHeight = false;  // the value includes the window's frame
};
DialogFormSize ReadDialogFormSize(const FormObject& form);
// The form's own size properties, the sizes a dialog may have (design pixels).
inline constexpr std::string_view kFormSizeProperties[] = {"Width", "Height", "ClientWidth", "ClientHeight"};
inline constexpr int64_t kFormSizeMinimum = 1, kFormSizeMaximum = 32767;

// The one non-visual component of a form that the runtime skips (its class is not checked).
inline constexpr std::string_view kFormDesignerComponentName = "cmpFormDesigner";

}  // namespace vornik
