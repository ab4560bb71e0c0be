"""Where a text names a folder of the machine that built it: the one matcher
of the build-path checks (what is shipped, what is compiled in)."""
import os

# The neutral names the builds map their folders to. A folder that is itself
# one of them cannot leak: the build leaves its name as it is.
NEUTRAL_ROOTS = ("/kavelo", "/kavelo-build", "/kavelo-dotnet", "/kavelo-deps")

# Characters that continue a path besides letters and digits, non-ASCII ones
# too: a folder's name preceded by one of them is the tail of a longer path
# ("/kavelo/src/…" for a checkout at "/src"), not that folder.
_PATH_PUNCTUATION = set("._-~+@/\\")


def continues_a_path(character):
    return character in _PATH_PUNCTUATION or character.isalnum()


def names_folder(text, folder):
    """Where text names folder as a whole path prefix, or -1: the folder
    followed by "/" or by the end of the text, and not the tail of a longer
    path. A text that may end in a path is one value (a definition's), never a
    whole file."""
    at = text.find(folder)
    while at >= 0:
        end = at + len(folder)
        whole = at == 0 or not continues_a_path(text[at - 1])
        if whole and (end == len(text) or text[end] == "/"):
            return at
        at = text.find(folder, at + 1)
    return -1


def folder_forms(given):
    """Each folder to look for, as given and resolved, without a trailing "/";
    the neutral names are left out."""
    seen = []
    for folder in given:
        for form in (folder, os.path.realpath(folder)):
            form = form.rstrip("/")
            if form and form not in NEUTRAL_ROOTS and form not in seen:
                seen.append(form)
    return seen
