/*
 * Saves the picture box's bytes under a random number from 10000 to 9999999 after reseeding; with
 * no picture there, an empty byte set is written.
 */
#include <variant>

#include "commands/commands.h"
#include "commands/random_number.h"
#include "commands/save_picture.h"
#include "process/save_location.h"

void OnSaveClicked(PropertyAccess& window)
{
    ReseedRandom();
    const Text directory = SaveDirectory();
    const PropertyValue picture = window.ReadProperty(ControlName::表白, PropertyPicture);
    const auto* bytes = std::get_if<ByteSet>(&picture);
    SavePictureInto(directory, bytes ? *bytes : ByteSet{}, [] { return RandomBetween(10000, 9999999); });
}
