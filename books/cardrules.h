#pragma once

#include "data/errors.h"

#include <QString>

class Table;

/// A card refused for its code; the window puts the focus on the code.
class CardCodeError final : public EngineError
{
public:
    using EngineError::EngineError;
};

namespace CardRules {

/// Every card has a code of its own: a card (the current record of `cards`, in edit) whose
/// `Kod` is blank is refused with "Kod boş olamaz.", and a new card, or one whose code was
/// changed, with a code another card of the table has, with "Bu kod başka bir kartta var: "
/// and that card's `titleField`. Cards that shared a code before keep it while other fields
/// change. Raises CardCodeError.
void checkCode(Table& cards, const QString& titleField);

} // namespace CardRules
