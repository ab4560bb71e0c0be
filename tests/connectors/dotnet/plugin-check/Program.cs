// plugin-check BUILD_DOTNET_DIR NUGET_PACKAGES_DIR [FOLDER_TO_SCAN...]
//
// Checks the built connectors in BUILD_DOTNET_DIR/connectors against the
// stand-in host APIs and the framework reference assemblies from NuGet, and
// that no stand-in host assembly lies in any output folder (BUILD_DOTNET_DIR's
// and each FOLDER_TO_SCAN). Prints one line per check and "N passed, N failed".
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Reflection.Metadata;
using System.Reflection.Metadata.Ecma335;
using System.Reflection.PortableExecutable;
using System.Runtime.Versioning;
using System.Xml.Linq;

internal static class Program
{
    private static readonly string[] StandIns = { "RhinoCommon", "RevitAPI", "RevitAPIUI" };
    private static int passed, failed;

    private static void Check(string what, bool ok, string detail = "")
    {
        if (ok) passed++;
        else failed++;
        Console.WriteLine((ok ? "ok: " : "FAILED: ") + what + (ok || detail == "" ? "" : " (" + detail + ")"));
    }

    private static int Main(string[] args)
    {
        string built = Path.GetFullPath(args[0]);
        string nuget = args[1];
        string connectors = Path.Combine(built, "connectors");
        string net48Refs = Path.Combine(nuget, "microsoft.netframework.referenceassemblies.net48", "1.0.3", "build", ".NETFramework", "v4.8");
        string net8Refs = Path.Combine(nuget, "microsoft.netcore.app.ref", "8.0.0", "ref", "net8.0");
        string drawing8 = Path.Combine(nuget, "system.drawing.common", "8.0.30", "lib", "net8.0");
        string StandIn(string name, string tfm) => Path.Combine(built, "bin", name, "Release", tfm, name + ".dll");

        CheckRhino(Path.Combine(connectors, "rhino"), net48Refs, StandIn("RhinoCommon", "net48"));
        CheckRevit(Path.Combine(connectors, "revit"), "net48", ".NETFramework,Version=v4.8", "mscorlib",
                   Framework(net48Refs), new[] { StandIn("RevitAPI", "net48"), StandIn("RevitAPIUI", "net48") });
        CheckRevit(Path.Combine(connectors, "revit"), "net8", ".NETCoreApp,Version=v8.0", "System.Runtime",
                   Framework(net8Refs).Concat(Framework(drawing8)).ToList(),
                   new[] { StandIn("RevitAPI", "net8.0"), StandIn("RevitAPIUI", "net8.0") });
        foreach (string folder in new[] { connectors, Path.Combine(built, "bin", "Kavelo.Rhino"), Path.Combine(built, "bin", "Kavelo.Revit") }
                     .Concat(args.Skip(2)))
            CheckNoStandIn(folder);
        Console.WriteLine($"{passed} passed, {failed} failed");
        return failed == 0 ? 0 : 1;
    }

    private static List<string> Framework(string folder)
    {
        var files = Directory.GetFiles(folder, "*.dll").ToList();
        string facades = Path.Combine(folder, "Facades");
        if (Directory.Exists(facades)) files.AddRange(Directory.GetFiles(facades, "*.dll"));
        return files;
    }

    private static void CheckRhino(string folder, string refs, string rhinoCommon)
    {
        string rhp = Path.Combine(folder, "Kavelo.Rhino.rhp");
        Check("rhino: Kavelo.Rhino.rhp is built", File.Exists(rhp));
        if (!File.Exists(rhp)) return;
        Check("rhino: the package manifest manifest.yml lies beside it", File.Exists(Path.Combine(folder, "manifest.yml")));
        var framework = Framework(refs);
        using var context = new MetadataLoadContext(new PathAssemblyResolver(framework.Append(rhinoCommon).Append(rhp)), "mscorlib");
        Assembly plugin = context.LoadFromAssemblyPath(rhp);
        CheckTarget("rhino", plugin, ".NETFramework,Version=v4.8");
        Type[] types = plugin.GetTypes();

        var plugIns = types.Where(t => Derives(t, "Rhino.PlugIns.PlugIn")).ToList();
        Check("rhino: exactly one PlugIn subclass", plugIns.Count == 1, string.Join(", ", plugIns));
        if (plugIns.Count == 1)
        {
            Type p = plugIns[0];
            Check("rhino: the PlugIn subclass is public, concrete, with a public constructor",
                  p.IsPublic && !p.IsAbstract && p.GetConstructor(Type.EmptyTypes) != null);
            MethodInfo loadTime = p.GetProperty("LoadTime", BindingFlags.Public | BindingFlags.Instance | BindingFlags.DeclaredOnly)?.GetMethod;
            // AtStartup is 1: "ldc.i4.1; ret".
            Check("rhino: the plug-in loads at start-up (LoadTime answers AtStartup)",
                  loadTime != null && loadTime.GetMethodBody()?.GetILAsByteArray() is byte[] il && il.SequenceEqual(new byte[] { 0x17, 0x2A }));
        }
        var guid = plugin.GetCustomAttributesData().FirstOrDefault(a => a.AttributeType.FullName == "System.Runtime.InteropServices.GuidAttribute");
        Check("rhino: the assembly carries the plug-in id (Guid attribute)",
              guid != null && Guid.TryParse(guid.ConstructorArguments[0].Value as string, out Guid id) && id != Guid.Empty);

        var commands = types.Where(t => Derives(t, "Rhino.Commands.Command")).ToList();
        var names = commands.Select(c => EnglishName(rhp, c)).ToList();
        Check("rhino: one command, named KaveloCapture in English",
              commands.Count == 1 && names[0] == "KaveloCapture" && commands[0].IsPublic, string.Join(", ", names));

        CheckReferences("rhino", plugin, framework, new Dictionary<string, int> { ["RhinoCommon"] = 7 });
    }

    private static void CheckRevit(string folder, string build, string target, string core, List<string> framework, string[] standIns)
    {
        string addin = Path.Combine(folder, "Kavelo.addin");
        Check("revit: Kavelo.addin is shipped", File.Exists(addin));
        if (!File.Exists(addin)) return;
        XElement entry = XDocument.Load(addin).Root?.Elements("AddIn").SingleOrDefault(e => (string)e.Attribute("Type") == "Application");
        string assemblyPath = (string)entry?.Element("Assembly") ?? "";
        string className = (string)entry?.Element("FullClassName") ?? "";
        // The installer puts the manifest in Addins\<year>\ and the build in Addins\<year>\Kavelo\.
        string[] parts = assemblyPath.Split('\\');
        Check($"revit {build}: the manifest names its assembly relative to itself, in the Kavelo folder",
              parts.Length == 2 && parts[0] == "Kavelo" && !Path.IsPathRooted(assemblyPath), assemblyPath);
        string dll = Path.Combine(folder, build, parts.Last());
        Check($"revit {build}: the assembly the manifest names is built", File.Exists(dll), dll);
        if (!File.Exists(dll)) return;

        using var context = new MetadataLoadContext(new PathAssemblyResolver(framework.Concat(standIns).Append(dll)), core);
        Assembly plugin = context.LoadFromAssemblyPath(dll);
        CheckTarget("revit " + build, plugin, target);
        Type app = plugin.GetType(className);
        Check($"revit {build}: FullClassName {className} is a public IExternalApplication with a public constructor",
              app != null && app.IsPublic && !app.IsAbstract && app.GetConstructor(Type.EmptyTypes) != null &&
              app.GetInterfaces().Any(i => i.FullName == "Autodesk.Revit.UI.IExternalApplication"));
        var commands = plugin.GetTypes().Where(t => t.GetInterfaces().Any(i => i.FullName == "Autodesk.Revit.UI.IExternalCommand")).ToList();
        Check($"revit {build}: the capture button's command is public and declares its transaction mode",
              commands.Count == 1 && commands[0].IsPublic && commands[0].GetCustomAttributesData()
                  .Any(a => a.AttributeType.FullName == "Autodesk.Revit.Attributes.TransactionAttribute"));
        CheckReferences("revit " + build, plugin, framework, new Dictionary<string, int> { ["RevitAPI"] = 23, ["RevitAPIUI"] = 23 });
    }

    private static void CheckTarget(string what, Assembly plugin, string target)
    {
        string found = plugin.GetCustomAttributesData()
            .FirstOrDefault(a => a.AttributeType.FullName == typeof(TargetFrameworkAttribute).FullName)?.ConstructorArguments[0].Value as string;
        Check($"{what}: built for {target}", found == target, found ?? "no target framework");
    }

    /// <summary>Every reference is a framework assembly or one of the host's, the
    /// host's no newer than the oldest host release loads.</summary>
    private static void CheckReferences(string what, Assembly plugin, List<string> framework, Dictionary<string, int> host)
    {
        var frameworkNames = new HashSet<string>(framework.Select(Path.GetFileNameWithoutExtension), StringComparer.OrdinalIgnoreCase);
        var refs = plugin.GetReferencedAssemblies();
        foreach (var (name, major) in host)
        {
            AssemblyName r = refs.FirstOrDefault(a => a.Name == name);
            Check($"{what}: references {name} at version {major}.x", r != null && r.Version?.Major == major, r?.ToString() ?? "no reference");
        }
        var others = refs.Where(r => !host.ContainsKey(r.Name) && !frameworkNames.Contains(r.Name)).Select(r => r.Name).ToList();
        Check($"{what}: references nothing but the framework and the host", others.Count == 0, string.Join(", ", others));
    }

    private static void CheckNoStandIn(string folder)
    {
        if (!Directory.Exists(folder)) return;
        var found = new List<string>();
        foreach (string file in Directory.EnumerateFiles(folder, "*", SearchOption.AllDirectories))
        {
            string stem = Path.GetFileNameWithoutExtension(file);
            if (StandIns.Contains(stem, StringComparer.OrdinalIgnoreCase)) found.Add(file);
            else if (file.EndsWith(".dll", StringComparison.OrdinalIgnoreCase) || file.EndsWith(".rhp", StringComparison.OrdinalIgnoreCase))
            {
                try
                {
                    if (StandIns.Contains(AssemblyName.GetAssemblyName(file).Name)) found.Add(file);
                }
                catch (BadImageFormatException)
                {
                }
            }
        }
        Check("no stand-in host assembly in " + folder, found.Count == 0, string.Join(", ", found));
    }

    private static bool Derives(Type t, string baseName)
    {
        for (Type b = t.BaseType; b != null; b = b.BaseType)
            if (b.FullName == baseName) return true;
        return false;
    }

    /// <summary>The text a command's EnglishName getter returns: its body is "ldstr; ret".</summary>
    private static string EnglishName(string path, Type command)
    {
        MethodInfo getter = command.GetProperty("EnglishName")?.GetMethod;
        byte[] il = getter?.GetMethodBody()?.GetILAsByteArray();
        if (il == null || il.Length != 6 || il[0] != 0x72 || il[5] != 0x2A) return null;
        int token = BitConverter.ToInt32(il, 1);
        using var pe = new PEReader(File.OpenRead(path));
        return pe.GetMetadataReader().GetUserString(MetadataTokens.UserStringHandle(token & 0xFFFFFF));
    }
}
