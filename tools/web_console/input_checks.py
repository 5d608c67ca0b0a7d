"""The checks of what a person typed in the page, made again by the server before anything is sent: each
returns (value, None) or (None, a message the page shows). The page's script makes the same checks first."""

import json
import re

NAME = re.compile(r"[A-Za-z][A-Za-z0-9_]{0,63}")
MONTH = re.compile(r"\d{4}(0[1-9]|1[0-2])")
VERSION = re.compile(r"[A-Za-z0-9._-]{1,32}")
# The camera takes a property's value as a whole number or as text (a JSON string, or bare text).
INT32 = (-2 ** 31, 2 ** 31 - 1)


def name(text, what):
    if not isinstance(text, str) or not NAME.fullmatch(text):
        return None, "%s must be a name of letters, digits and _ (starting with a letter)" % what
    return text, None


def property_value(text):
    if not isinstance(text, str) or not text.strip():
        return None, "a value is needed"
    text = text.strip()
    if text[0] in "{[\"-0123456789tfn":
        try:
            value = json.loads(text)
        except ValueError as error:
            if text[0] in "{[\"":
                return None, "not valid JSON: %s" % error
            return text, None
        if isinstance(value, bool) or not isinstance(value, (int, str)):
            return None, "the camera takes a whole number or a text, not %s" % type(value).__name__
        if isinstance(value, int) and not INT32[0] <= value <= INT32[1]:
            return None, "the number is out of the camera's range"
        return value, None
    return text, None


def service_params(text):
    if not isinstance(text, str) or not text.strip():
        return {}, None
    try:
        value = json.loads(text)
    except ValueError as error:
        return None, "not valid JSON: %s" % error
    if not isinstance(value, dict):
        return None, "the parameters must be a JSON object ({...}), not %s" % type(value).__name__
    return value, None


def whole_number(value, what, low, high):
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        return None, "%s must be a whole number from %d to %d" % (what, low, high)
    return value, None


def pattern(text, regex, what):
    if not isinstance(text, str) or not regex.fullmatch(text):
        return None, "%s is not in the expected form" % what
    return text, None
