// Form definitions: the component model's text form, parsed into a tree and built into a form.
#pragma once

#include "fmx/System.h"

#include <string>
#include <utility>
#include <vector>

class TForm;

struct TFormValue {
    enum class Kind { Number, Text, Ident, Set };
    Kind kind = Kind::Number;
    double number = 0;
    bool integral = false;
    String text;                 // Text: the string; Ident: the identifier
    std::vector<String> items;   // Set
    String source;               // as written, for messages
};

struct TFormObject {
    String Name;
    String ClassName;
    int Line = 0;
    std::vector<std::pair<String, TFormValue>> Properties;
    std::vector<TFormObject> Children;
};

// Parses a definition; throws EReadError naming the line on malformed text.
TFormObject ParseFormDefinition(const std::string& Utf8Text);

// Makes a definition available to forms of class ClassName (done by the embedded resources).
bool RegisterFormResource(const char* ClassName, const char* Utf8Text);

// Builds Form from the definition registered for its class.
void ReadFormDefinition(TForm& Form);
// Builds Form from Definition: creates each component, binds it to the member of its name,
// places it in its parent, sets its properties and binds its events to the form's handlers.
// An unknown class, property, member or handler throws an EReadError that names it.
void BuildForm(TForm& Form, const TFormObject& Definition);
