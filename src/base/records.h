#pragma once
// The strict JSON record layer: how the program's records (the settings and
// source files, command arguments, connector hellos, command replies and
// events) are read and written.
//
// Reading: the text holds one value with only blanks (space, tab, CR, LF)
// around it; a record is an object whose keys are matched whole and
// case-sensitively, unknown keys skipped and a known key given twice refused,
// or an array of its fields in declared order. Integer fields refuse
// fractions, negatives and values out of range. Errors read like
//   invalid type: string "9", expected an unsigned 32-bit integer
//   invalid value: integer `300`, expected an unsigned 8-bit integer
//   invalid length 3, expected a frame record
//   missing field `bottom` / duplicate field `aspect`
// followed by " at line L column C" when the value came from text.
//
// Writing: fields in declared order, absent optionals and non-finite floats
// as null, 32-bit floats in their shortest round-trip form, texts with
// invalid UTF-8 replaced rather than refused. Free objects (built as
// nlohmann::json) come out with their keys sorted.
//
// The parts: base/record_node.h (the parsed value and the parser),
// base/record_reader.h (typed reading and its errors), base/record_writer.h
// (JSON text out), base/record_fields.h (records described by a table).
#include "base/record_fields.h"
#include "base/record_node.h"
#include "base/record_reader.h"
#include "base/record_writer.h"
