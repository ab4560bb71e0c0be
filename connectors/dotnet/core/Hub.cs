using System;
using System.IO;
using System.Runtime.Serialization;

namespace Kavelo.Connector
{
    /// <summary>Where the running Kavelo listens: the port and the per-run token from hub.json.</summary>
    public sealed class HubInfo
    {
        public HubInfo(int port, string token)
        {
            Port = port;
            Token = token;
        }

        public int Port { get; }
        public string Token { get; }
    }

    [DataContract]
    internal sealed class HubFileRecord
    {
        [DataMember(Name = "port")] public long? Port { get; set; }
        [DataMember(Name = "token")] public string Token { get; set; }
    }

    public static class HubFile
    {
        /// <summary>hub.json in Kavelo's data folder: the roaming application-data
        /// folder on Windows, the configuration folder elsewhere (a relative
        /// XDG_CONFIG_HOME is ignored, as Kavelo ignores it).</summary>
        public static string DefaultPath()
        {
            string folder;
            if (Environment.OSVersion.Platform == PlatformID.Win32NT)
            {
                folder = Environment.GetFolderPath(Environment.SpecialFolder.ApplicationData);
            }
            else
            {
                folder = Environment.GetEnvironmentVariable("XDG_CONFIG_HOME");
                if (string.IsNullOrEmpty(folder) || !Path.IsPathRooted(folder))
                    folder = Path.Combine(Environment.GetEnvironmentVariable("HOME") ?? "", ".config");
            }
            return Path.Combine(folder, "Kavelo", "hub.json");
        }

        /// <summary>The running Kavelo's port and token, or null when the file is
        /// missing or unusable (Kavelo is not running).</summary>
        public static HubInfo Read(string path)
        {
            try
            {
                byte[] bytes = File.ReadAllBytes(path);
                var record = Json.Read<HubFileRecord>(bytes);
                if (record == null || record.Port == null || record.Port < 1 || record.Port > 65535) return null;
                if (string.IsNullOrEmpty(record.Token)) return null;
                return new HubInfo((int)record.Port.Value, record.Token);
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException || e is SerializationException
                                      || e is ArgumentException || e is NotSupportedException)
            {
                return null;
            }
        }
    }
}
