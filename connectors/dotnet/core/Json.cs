using System.IO;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Json;

namespace Kavelo.Connector
{
    /// <summary>JSON through the framework's own DataContractJsonSerializer, which
    /// both .NET Framework 4.8 and .NET 8 carry: a plug-in brings no JSON library
    /// of its own to clash with the host's copy.</summary>
    internal static class Json
    {
        public static T Read<T>(byte[] bytes) where T : class
        {
            using (var stream = new MemoryStream(bytes))
                return new DataContractJsonSerializer(typeof(T)).ReadObject(stream) as T;
        }

        public static byte[] Write<T>(T value)
        {
            using (var stream = new MemoryStream())
            {
                new DataContractJsonSerializer(typeof(T)).WriteObject(stream, value);
                return stream.ToArray();
            }
        }
    }

    [DataContract]
    internal sealed class HelloBody
    {
        [DataMember(Name = "app", Order = 0)] public string App { get; set; }
        [DataMember(Name = "pid", Order = 1)] public uint Pid { get; set; }
        [DataMember(Name = "version", Order = 2)] public string Version { get; set; }
        [DataMember(Name = "hostVersion", Order = 3)] public string HostVersion { get; set; }
        [DataMember(Name = "document", Order = 4)] public string Document { get; set; }
        [DataMember(Name = "view", Order = 5)] public string View { get; set; }
    }

    /// <summary>The program's capture frame, as each hello reply describes it.</summary>
    [DataContract]
    public class Frame
    {
        [DataMember(Name = "aspect")] public string Aspect { get; set; }
        [DataMember(Name = "width")] public long Width { get; set; }
        [DataMember(Name = "height")] public long Height { get; set; }
        [DataMember(Name = "hideGrid")] public bool? HideGrid { get; set; }
    }

    /// <summary>A capture request of a hello reply: a frame and what to capture.</summary>
    [DataContract]
    internal sealed class Job : Frame
    {
        [DataMember(Name = "id")] public string Id { get; set; }
        [DataMember(Name = "kind")] public string Kind { get; set; }
    }

    [DataContract]
    internal sealed class HelloReply
    {
        [DataMember(Name = "frame")] public Frame Frame { get; set; }
        [DataMember(Name = "jobs")] public Job[] Jobs { get; set; }
    }

    [DataContract]
    internal sealed class ErrorReply
    {
        [DataMember(Name = "error")] public string Error { get; set; }
    }
}
