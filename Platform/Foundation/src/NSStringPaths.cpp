// The path methods of strings, and the folders paths start from.
#include <Foundation/NSPathUtilities.h>
#include <Foundation/NSString.h>

#include <Foundation/NSArray.h>

#include <CoreFoundation/HL40Install.h>
#include <Machine/Environment.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Takes paths apart and rebuilds them as text, so the path methods neither check that a file
// exists nor resolve links. split drops empty components and with them the leading slash, which is
// why callers work out separately whether a path is absolute and tell join. Methods that look for
// the last name or its extension strip trailing slashes first.
std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, bool absolute)
{
    // With no parts the result is "/" for an absolute path and empty for a relative one.
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        path += (i > 0 ? "/" : "") + parts[i];
    return path;
}

// The extension's dot in the last component, or npos.
size_t extensionDot(const std::string& path)
{
    size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    size_t dot = path.rfind('.');
    // The dot must be at least two places after the slash, so a leading dot starts a name and not
    // an extension: in "/a/.profile" the slash is at 2 and the dot at 3, in "/a/b.txt" the dot is
    // at 4 and counts.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || (slash == std::string::npos && dot == 0))
        return std::string::npos;
    return path.find('/', dot) == std::string::npos ? dot : std::string::npos;
}

std::string withoutTrailingSlashes(std::string path)
{
    // The size test keeps the root, so "//" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

NSString* NSHomeDirectory()
{
    CFStringRef home = HL40HomeCopyPath();
    if (!home)
        return NSSTR("/");
    NSString* result = NSString::fromCF(home);
    CFRelease(home);
    return result;
}

NSString* NSTemporaryDirectory()
{
    const char* folder = Machine::userEnvironment("TMPDIR");
    // An empty TMPDIR counts as unset. The result ends in a slash, so a file name can follow
    // directly.
    return NSString::string(std::string(folder && *folder ? folder : "/tmp") + "/");
}

NSArray* NSString::pathComponents() const
{
    auto* components = NSMutableArray::array();
    if (!m_text.empty() && m_text[0] == '/')
        components->addObject(NSSTR("/"));
    for (const std::string& part : split(m_text))
        components->addObject(string(part));
    // A trailing slash is kept as a last "/" component: "/a/b/" gives "/", "a", "b", "/". The size
    // test stops the root from being listed twice.
    if (m_text.size() > 1 && m_text.back() == '/')
        components->addObject(NSSTR("/"));
    return components;
}

NSString* NSString::pathWithComponents(const NSArray* components)
{
    std::vector<std::string> parts;
    bool absolute = false;
    for (size_t i = 0; components && i < components->count(); ++i) {
        auto* part = static_cast<NSString*>(components->objectAtIndex(i));
        // Only a "/" in first place makes the path absolute; later ones are dropped, so "/", "a",
        // "b", "/" gives "/a/b".
        if (part->m_text == "/")
            absolute = absolute || i == 0;
        else
            parts.push_back(part->m_text);
    }
    return string(join(parts, absolute));
}

NSString* NSString::lastPathComponent() const
{
    std::string path = withoutTrailingSlashes(m_text);
    size_t slash = path.rfind('/');
    // The root is its own last component; cutting behind its slash would leave nothing.
    return string(slash == std::string::npos || path == "/" ? path : path.substr(slash + 1));
}

NSString* NSString::stringByDeletingLastPathComponent() const
{
    std::string path = withoutTrailingSlashes(m_text);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return string("");
    // The parent of "/a" is "/", not the empty text before the slash.
    return string(slash == 0 ? "/" : path.substr(0, slash));
}

NSString* NSString::stringByAppendingPathComponent(const NSString* component) const
{
    std::string tail = component ? component->m_text : std::string();
    // An empty receiver yields the component itself, which may be absolute. Splitting and joining
    // then removes doubled slashes: "/a/" with "//b" gives "/a/b".
    std::string path = m_text.empty() ? tail : withoutTrailingSlashes(m_text) + (tail.empty() ? "" : "/" + tail);
    bool absolute = !path.empty() && path[0] == '/';
    return string(join(split(path), absolute));
}

NSString* NSString::pathExtension() const
{
    std::string path = withoutTrailingSlashes(m_text);
    size_t dot = extensionDot(path);
    return string(dot == std::string::npos ? "" : path.substr(dot + 1));
}

NSString* NSString::stringByDeletingPathExtension() const
{
    std::string path = withoutTrailingSlashes(m_text);
    size_t dot = extensionDot(path);
    // Removes one extension at most, so "a.tar.gz" becomes "a.tar".
    return string(dot == std::string::npos ? path : path.substr(0, dot));
}

NSString* NSString::stringByAppendingPathExtension(const NSString* extension) const
{
    // Slashes go first so that the extension lands on the name: "/a/b/" with "txt" gives
    // "/a/b.txt".
    return string(withoutTrailingSlashes(m_text) + "." + (extension ? extension->m_text : std::string()));
}

bool NSString::isAbsolutePath() const
{
    return !m_text.empty() && (m_text[0] == '/' || m_text[0] == '~');
}

NSString* NSString::stringByExpandingTildeInPath() const
{
    // Only "~" alone or before a slash is expanded; "~name" comes back unchanged.
    if (m_text.empty() || m_text[0] != '~' || (m_text.size() > 1 && m_text[1] != '/'))
        return string(m_text);
    return string(withoutTrailingSlashes(NSHomeDirectory()->m_text) + m_text.substr(1));
}

NSString* NSString::stringByStandardizingPath() const
{
    std::string path = stringByExpandingTildeInPath()->m_text;
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    for (const std::string& part : split(path)) {
        if (part == ".")
            continue;
        // In an absolute path ".." removes the component before it and is dropped at the root:
        // "/a/../../b" gives "/b". A relative path keeps its "..", since what it climbs out of is
        // not known here.
        if (part == ".." && absolute) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return string(join(parts, absolute));
}
