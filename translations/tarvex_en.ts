<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>StringTable</name>
    <message>
        <extracomment>string 20000</extracomment>
        <source>Tarvex 已经运行了 !</source>
        <translation>Tarvex is already running!</translation>
    </message>
    <message>
        <extracomment>string 20001</extracomment>
        <source>分析文件: </source>
        <translation>Analysing: </translation>
    </message>
    <message>
        <extracomment>string 20002</extracomment>
        <source>不能清空临时文件夹</source>
        <translation>Cannot empty the scratch folder</translation>
    </message>
    <message>
        <extracomment>string 20003</extracomment>
        <source>不能创建新的 ZIP 文件</source>
        <translation>Cannot create the new ZIP file</translation>
    </message>
    <message>
        <extracomment>string 20004</extracomment>
        <source>没有发现: </source>
        <translation>Not found: </translation>
    </message>
    <message>
        <extracomment>string 20005</extracomment>
        <source>不能替换旧的 ZIP 文件</source>
        <translation>Cannot replace the old ZIP file</translation>
    </message>
    <message>
        <extracomment>string 20006</extracomment>
        <source>完成: %d%%</source>
        <translation>Done: %d%%</translation>
    </message>
    <message>
        <extracomment>string 20007</extracomment>
        <source>拖入一些 ZIP 文件...</source>
        <translation>Drop some ZIP files here...</translation>
    </message>
    <message>
        <extracomment>string 20008</extracomment>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <extracomment>string 20009</extracomment>
        <source>外部压缩 (%u 中的 %u) 文件: </source>
        <translation>External packing (%u of %u): </translation>
    </message>
    <message>
        <extracomment>string 20010</extracomment>
        <source>外部压缩失败</source>
        <translation>External packing failed</translation>
    </message>
    <message>
        <extracomment>string 20011</extracomment>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <extracomment>string 20012</extracomment>
        <source>节约字节</source>
        <translation>Bytes saved</translation>
    </message>
    <message>
        <extracomment>string 20014</extracomment>
        <source>内部压缩文件: </source>
        <translation>Packing internally: </translation>
    </message>
    <message>
        <extracomment>string 20015</extracomment>
        <source>内部压缩文件失败</source>
        <translation>Internal packing failed</translation>
    </message>
    <message>
        <extracomment>string 20016</extracomment>
        <source>无或错误 </source>
        <translation>Missing or wrong: </translation>
    </message>
    <message>
        <extracomment>string 20018</extracomment>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <extracomment>string 20019</extracomment>
        <source>是否退出 Tarvex?</source>
        <translation>Quit Tarvex?</translation>
    </message>
    <message>
        <extracomment>string 20021</extracomment>
        <source>剩余文件: </source>
        <translation>Files left: </translation>
    </message>
    <message>
        <extracomment>string 20022</extracomment>
        <source>估计剩余时间: %02d:%02d:%02d</source>
        <translation>Time left: %02d:%02d:%02d</translation>
    </message>
    <message>
        <extracomment>string 20023</extracomment>
        <source>节约字节: </source>
        <translation>Bytes saved: </translation>
    </message>
    <message>
        <extracomment>string 20025</extracomment>
        <source>状况</source>
        <translation>Status</translation>
    </message>
    <message>
        <extracomment>string 20026</extracomment>
        <source>你是否想要停止 ?

如果是, Tarvex 将在完成当前文件.
之后关闭软件.</source>
        <translation>Do you want to stop?

If so, Tarvex closes once it has
finished the current file.</translation>
    </message>
    <message>
        <extracomment>string 20027</extracomment>
        <source>&gt;Tarvex&lt;     汉化：Qelo</source>
        <translation>&gt;Tarvex&lt;</translation>
    </message>
    <message>
        <extracomment>string 20033</extracomment>
        <source>你总共节约了 %s 字节.</source>
        <translation>You saved %s bytes in all.</translation>
    </message>
    <message>
        <extracomment>string 20034</extracomment>
        <source>解压缩文件: </source>
        <translation>Extracting: </translation>
    </message>
    <message>
        <extracomment>string 20035</extracomment>
        <source>解压缩文件失败</source>
        <translation>Extracting failed</translation>
    </message>
    <message>
        <extracomment>string 20036</extracomment>
        <source>更新文件: </source>
        <translation>Updating: </translation>
    </message>
    <message>
        <extracomment>string 20037</extracomment>
        <source>暂停模式已启用. 要禁用它请再次点击!</source>
        <translation>Pause mode is on. Click again to switch it off!</translation>
    </message>
    <message>
        <extracomment>string 20038</extracomment>
        <source>暂停中...</source>
        <translation>Paused...</translation>
    </message>
    <message>
        <extracomment>string 20039</extracomment>
        <source>文件已跳过. 它是存档属性的.</source>
        <translation>File skipped. It carries the archive mark.</translation>
    </message>
    <message>
        <extracomment>string 20040</extracomment>
        <source>文件已跳过. 它是只读属性的.</source>
        <translation>File skipped. It is read-only.</translation>
    </message>
    <message>
        <extracomment>string 20050</extracomment>
        <source>添加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <extracomment>string 20051</extracomment>
        <source>添加 ZIP 文件或文件夹 (Ctrl+O: 文件, Ctrl+Shift+O: 文件夹)</source>
        <translation>Add ZIP files or a folder (Ctrl+O: files, Ctrl+Shift+O: a folder)</translation>
    </message>
    <message>
        <extracomment>string 20052</extracomment>
        <source>添加 ZIP 文件...</source>
        <translation>Add ZIP files...</translation>
    </message>
    <message>
        <extracomment>string 20053</extracomment>
        <source>添加文件夹...</source>
        <translation>Add a folder...</translation>
    </message>
    <message>
        <extracomment>string 20054</extracomment>
        <source>压缩包 (%s)</source>
        <translation>Archives (%s)</translation>
    </message>
    <message>
        <extracomment>string 20055</extracomment>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <extracomment>string 20056</extracomment>
        <source>暂停: 在下一步之前停下, 再次点击继续</source>
        <translation>Pause: the work halts before its next step; click again to go on</translation>
    </message>
    <message>
        <extracomment>string 20057</extracomment>
        <source>已暂停: 点击继续</source>
        <translation>Paused: click to go on</translation>
    </message>
    <message>
        <extracomment>string 20058</extracomment>
        <source>你是否想要停止 ?

如果是, Tarvex 将在当前步骤完成后停止并关闭软件.
尚未替换的压缩包保持原样.</source>
        <translation>Do you want to stop?

If so, Tarvex stops after the current step and closes.
An archive not yet replaced is left as it was.</translation>
    </message>
    <message>
        <extracomment>string 20059</extracomment>
        <source>Tarvex 已暂停.

继续: 从暂停处接着工作.
停止: 在当前步骤完成后停止并关闭软件,
尚未替换的压缩包保持原样.</source>
        <translation>Tarvex is paused.

Resume: the work goes on where it halted.
Stop: Tarvex stops after the current step and closes;
an archive not yet replaced is left as it was.</translation>
    </message>
    <message>
        <extracomment>string 20060</extracomment>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <extracomment>string 20061</extracomment>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <extracomment>string 20100</extracomment>
        <source>候选压缩包缺少文件 </source>
        <translation>A candidate archive lacks the file </translation>
    </message>
    <message>
        <extracomment>string 20101</extracomment>
        <source>压缩包中没有文件</source>
        <translation>The archive holds no files</translation>
    </message>
    <message>
        <extracomment>string 20102</extracomment>
        <source>压缩包中有重名文件: </source>
        <translation>Two files in the archive share the name: </translation>
    </message>
    <message>
        <extracomment>string 20110</extracomment>
        <source>拒绝 </source>
        <translation>refused </translation>
    </message>
    <message>
        <extracomment>string 20111</extracomment>
        <source>压缩方式无法校验</source>
        <translation>a method that cannot be checked</translation>
    </message>
    <message>
        <extracomment>string 20112</extracomment>
        <source>CRC-32 与原文件不同</source>
        <translation>CRC-32 differs from the original&apos;s</translation>
    </message>
    <message>
        <extracomment>string 20113</extracomment>
        <source>大小与原文件不同</source>
        <translation>size differs from the original&apos;s</translation>
    </message>
    <message>
        <extracomment>string 20114</extracomment>
        <source>解压后内容与原文件不同</source>
        <translation>unpacked content differs from the original&apos;s</translation>
    </message>
    <message>
        <extracomment>string 20115</extracomment>
        <source>压缩包结尾记录之后还有数据, 保持原样</source>
        <translation>Bytes follow the archive&apos;s end record: left as it is</translation>
    </message>
    <message>
        <extracomment>string 20116</extracomment>
        <source>压缩包有多个结尾记录, 不同程序会读出不同内容, 保持原样</source>
        <translation>More than one end record: other programs would read other contents; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20117</extracomment>
        <source>压缩包中有目录未列出的数据 (条目之间的字节或隐藏的条目), 保持原样</source>
        <translation>Bytes that the central directory does not list (between the entries, or a hidden entry): left as it is</translation>
    </message>
    <message>
        <extracomment>string 20160</extracomment>
        <source>超时</source>
        <translation>TIMED OUT</translation>
    </message>
    <message>
        <extracomment>string 20161</extracomment>
        <source>%s 用去 %s 秒处理器时间后被终止, 不参与选择</source>
        <translation>%s was ended after %s processor seconds and left out of the choice</translation>
    </message>
    <message>
        <extracomment>string 20162</extracomment>
        <source>将在当前步骤完成后停止...</source>
        <translation>Stopping after the current step...</translation>
    </message>
    <message>
        <extracomment>string 20163</extracomment>
        <source>你是否想要立即停止 ?

如果是, 正在运行的压缩程序将被终止,
当前文件保持不变.</source>
        <translation>Do you want to stop at once?

If yes, the running packer is ended
and the current file stays as it was.</translation>
    </message>
    <message>
        <extracomment>string 20164</extracomment>
        <source>立即停止...</source>
        <translation>Stopping at once...</translation>
    </message>
    <message>
        <extracomment>string 20170</extracomment>
        <source>排除</source>
        <translation>LEFT OUT</translation>
    </message>
    <message>
        <extracomment>string 20171</extracomment>
        <source>%s 失败 (%s), 不参与选择</source>
        <translation>%s failed (%s) and was left out of the choice</translation>
    </message>
    <message>
        <extracomment>string 20172</extracomment>
        <source>退出码 %u</source>
        <translation>exit code %u</translation>
    </message>
    <message>
        <extracomment>string 20173</extracomment>
        <source>写出的文件超过大小限制</source>
        <translation>it wrote a file beyond the size limit</translation>
    </message>
    <message>
        <extracomment>string 20174</extracomment>
        <source>候选压缩包无法读取</source>
        <translation>its candidate archive cannot be read</translation>
    </message>
    <message>
        <extracomment>string 20175</extracomment>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <extracomment>string 20176</extracomment>
        <source>缺少文件 </source>
        <translation>it lacks the file </translation>
    </message>
    <message>
        <extracomment>string 20120</extracomment>
        <source>另一个 Tarvex 正在处理这个压缩包, 未改动</source>
        <translation>Another Tarvex is working on this archive; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20121</extracomment>
        <source>压缩包有多个硬链接 (替换会把它和其他名字分开), 未改动</source>
        <translation>The archive has more than one hard link (replacing it would split it from its other names); left as it is</translation>
    </message>
    <message>
        <extracomment>string 20122</extracomment>
        <source>压缩包在处理期间被别的程序改动, 未替换</source>
        <translation>Another program changed the archive meanwhile; not replaced</translation>
    </message>
    <message>
        <extracomment>string 20123</extracomment>
        <source>新文件的名字已被占用, 未改动: </source>
        <translation>The new file's name is taken; left as it is: </translation>
    </message>
    <message>
        <extracomment>string 20124</extracomment>
        <source>没有这个文件, 或路径太长</source>
        <translation>No such file, or the path is too long</translation>
    </message>
    <message>
        <extracomment>string 20125</extracomment>
        <source>不是 ZIP 压缩包</source>
        <translation>Not a ZIP archive</translation>
    </message>
    <message>
        <extracomment>string 20126</extracomment>
        <source>压缩包位于 Tarvex 的临时文件夹中 (每个压缩包开始时清空), 不处理</source>
        <translation>The archive lies in a scratch folder of Tarvex (emptied for every archive); not processed</translation>
    </message>
    <message>
        <extracomment>string 20127</extracomment>
        <source>压缩包中的文件夹层次太深 (超过 %u 层)</source>
        <translation>Folders in the archive are nested too deep (more than %u)</translation>
    </message>
    <message>
        <extracomment>string 20128</extracomment>
        <source>程序文件夹不可写, 不能工作: </source>
        <translation>The work folder is not writable: </translation>
    </message>
    <message>
        <extracomment>string 20129</extracomment>
        <source>临时文件夹不是本用户的普通文件夹: </source>
        <translation>A scratch folder is not a plain folder of this user: </translation>
    </message>
    <message>
        <extracomment>string 20130</extracomment>
        <source>不能读取压缩包</source>
        <translation>Cannot read the archive</translation>
    </message>
    <message>
        <extracomment>string 20131</extracomment>
        <source>标准输出已关闭, 结果无法报告, 不开始工作</source>
        <translation>Standard output is closed: no result could be reported; nothing done</translation>
    </message>
    <message>
        <extracomment>string 20140</extracomment>
        <source>SKIPPED-T</source>
        <translation>SKIPPED-T</translation>
    </message>
    <message>
        <extracomment>string 20141</extracomment>
        <source>文件已跳过. 它的类型不在 ARCHIVE-TYPES 中.</source>
        <translation>File skipped. Its type is not among the ARCHIVE-TYPES.</translation>
    </message>
    <message>
        <extracomment>string 20142</extracomment>
        <source>压缩包带有 APK 签名块, 重新打包会使签名失效, 未改动</source>
        <translation>The archive carries an APK Signing Block that re-packing would break; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20143</extracomment>
        <source>压缩包的条目已按内存映射对齐 (zipalign), 重新打包会破坏对齐, 未改动</source>
        <translation>The archive's entries are aligned for memory mapping (zipalign), which re-packing would break; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20144</extracomment>
        <source>无法保持此格式的规则, 未改动: </source>
        <translation>The rules of this format cannot be kept; left as it is: </translation>
    </message>
    <message>
        <extracomment>string 20180</extracomment>
        <source>你总共可以节约 %s 字节.</source>
        <translation>You would save %s bytes in all.</translation>
    </message>
    <message>
        <extracomment>string 20181</extracomment>
        <source>压缩包所在的文件夹不能写入新文件或在此替换它, 未改动</source>
        <translation>The archive's folder takes no new file or no replacement of it; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20182</extracomment>
        <source>压缩包位于只读挂载的文件系统上, 未改动</source>
        <translation>The archive lies on a file system mounted read-only; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20183</extracomment>
        <source>压缩包或其文件夹带有不可变或仅追加属性, 未改动</source>
        <translation>The archive or its folder is immutable or append-only; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20184</extracomment>
        <source>不能打开实例锁, 不开始工作: </source>
        <translation>Cannot open the instance lock; nothing done: </translation>
    </message>
    <message>
        <extracomment>string 20185</extracomment>
        <source>不能创建临时文件夹: </source>
        <translation>Cannot make a scratch folder in: </translation>
    </message>
    <message>
        <extracomment>string 20400</extracomment>
        <source>不是 KEY = VALUE 形式的行 (注释以 // 开头), 已忽略: </source>
        <translation>not a KEY = VALUE line (comments start with //), ignored: </translation>
    </message>
    <message>
        <extracomment>string 20401</extracomment>
        <source>在 [TARVEX] 段之前, 已忽略: </source>
        <translation>before the [TARVEX] section, ignored: </translation>
    </message>
    <message>
        <extracomment>string 20402</extracomment>
        <source>未知的设置, 已忽略: </source>
        <translation>unknown key, ignored: </translation>
    </message>
    <message>
        <extracomment>string 20403</extracomment>
        <source>重复的设置, 只使用第一个: </source>
        <translation>key given again, the first one counts: </translation>
    </message>
    <message>
        <extracomment>string 20404</extracomment>
        <source>开关只能是 1 (开) 或 0 (关), 按关处理</source>
        <translation>a switch is 1 (on) or 0 (off); taken as off</translation>
    </message>
    <message>
        <extracomment>string 20405</extracomment>
        <source>不是 %s 到 %s 之间的整数, 使用 %s</source>
        <translation>not a whole number from %s to %s; %s is used</translation>
    </message>
    <message>
        <extracomment>string 20406</extracomment>
        <source>未知的优先级, 使用 NORMAL</source>
        <translation>unknown priority; NORMAL is used</translation>
    </message>
    <message>
        <extracomment>string 20407</extracomment>
        <source>需要 %1 和 %2, 不开始工作</source>
        <translation>needs %1 and %2; the work does not start</translation>
    </message>
    <message>
        <extracomment>string 20408</extracomment>
        <source>没有压缩程序, 也没有打开内部压缩: </source>
        <translation>no packer program and no built-in packer switched on: </translation>
    </message>
    <message>
        <extracomment>string 20409</extracomment>
        <source>设置文件中没有预设行: </source>
        <translation>no lines of this preset in the settings: </translation>
    </message>
    <message>
        <extracomment>string 20420</extracomment>
        <source>输出文件夹中已有同名文件, 没有写入</source>
        <translation>the output folder holds this name already; nothing written</translation>
    </message>
    <message>
        <extracomment>string 20421</extracomment>
        <source>与前面的压缩包同名, 输出文件夹中只写入第一个</source>
        <translation>an archive before it has the same name; only the first goes into the output folder</translation>
    </message>
    <message>
        <extracomment>string 20422</extracomment>
        <source>输出文件夹不存在或不能写入: </source>
        <translation>The output folder is missing or cannot be written to: </translation>
    </message>
    <message>
        <extracomment>string 20145</extracomment>
        <source>文件夹已跳过. 只有 WORK-RECURSIVE = 1 时才搜索文件夹.</source>
        <translation>Folder skipped. Folders are searched only with WORK-RECURSIVE = 1.</translation>
    </message>
    <message>
        <extracomment>string 20146</extracomment>
        <source>不能读取这个文件夹</source>
        <translation>Cannot read the folder</translation>
    </message>
    <message>
        <extracomment>string 20250</extracomment>
        <source>你总共节约了 %s 字节.</source>
        <comment>one byte</comment>
        <translation>You saved %s byte in all.</translation>
    </message>
    <message>
        <extracomment>string 20251</extracomment>
        <source>你总共可以节约 %s 字节.</source>
        <comment>one byte</comment>
        <translation>You would save %s byte in all.</translation>
    </message>
    <message>
        <extracomment>string 20190</extracomment>
        <source>保持原样</source>
        <translation>LEFT-AS-IS</translation>
    </message>
    <message>
        <extracomment>string 20191</extracomment>
        <source>分块 gzip 文件 (BGZF, 含 BC 子字段): 索引文件指向其中的压缩偏移, 保持原样</source>
        <translation>A blocked gzip file (BGZF, a BC subfield): index files point into its blocks; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20192</extracomment>
        <source>文件不是 gzip 文件, 未改动</source>
        <translation>The file is not a gzip file; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20193</extracomment>
        <source>gzip 成员使用其他压缩方法或保留标志, 保持原样</source>
        <translation>A gzip member uses another method or reserved flags; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20194</extracomment>
        <source>gzip 成员提前结束 (文件被截断), 保持原样</source>
        <translation>A gzip member ends early (the file is truncated); left as it is</translation>
    </message>
    <message>
        <extracomment>string 20195</extracomment>
        <source>gzip 成员无法解压或校验值不符, 保持原样</source>
        <translation>A gzip member does not decode or its check values do not match; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20196</extracomment>
        <source>最后一个 gzip 成员之后的数据不全是零, 保持原样</source>
        <translation>Bytes after the last gzip member are not zeros; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20197</extracomment>
        <source>内容大于可在内存中处理的大小, 保持原样</source>
        <translation>Its content is larger than can be held in memory; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20198</extracomment>
        <source>文件不是 PNG 文件, 未改动</source>
        <translation>The file is not a PNG file; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20199</extracomment>
        <source>PNG 文件被截断或缺少 IEND 块, 保持原样</source>
        <translation>The PNG file is truncated or has no IEND chunk; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20200</extracomment>
        <source>PNG 块的 CRC 不符, 保持原样</source>
        <translation>A PNG chunk's CRC does not match; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20201</extracomment>
        <source>PNG 文件的 IEND 块之后还有数据, 保持原样</source>
        <translation>Bytes follow the PNG file's IEND chunk; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20202</extracomment>
        <source>PNG 图像数据无法解压或 Adler-32 不符, 保持原样</source>
        <translation>The PNG image data does not decode or its Adler-32 does not match; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20203</extracomment>
        <source>不能生成或检验新文件, 保持原样</source>
        <translation>Cannot build or test the new file; left as it is</translation>
    </message>
    <message>
        <extracomment>string 20204</extracomment>
        <source>不能设置压缩包的标记或时间</source>
        <translation>Cannot set the archive's mark or time</translation>
    </message>
    <message>
        <extracomment>string 20205</extracomment>
        <source>不能把压缩包设为只读</source>
        <translation>Cannot make the archive read-only</translation>
    </message>
    <message>
        <extracomment>string 20450</extracomment>
        <source>深度压缩文件: </source>
        <translation>Deep packing: </translation>
    </message>
    <message>
        <extracomment>string 20451</extracomment>
        <source>原条目为存储方式, 只能由存储的条目代替</source>
        <translation>the original is stored and stays stored</translation>
    </message>
    <message>
        <extracomment>string 20452</extracomment>
        <source>保持原样 (%s): %u 个条目</source>
        <translation>left as they are (%s): %u entries</translation>
    </message>
    <message>
        <extracomment>string 20453</extracomment>
        <source>已签名的 JAR</source>
        <translation>a signed JAR</translation>
    </message>
    <message>
        <extracomment>string 20454</extracomment>
        <source>MANIFEST.MF 中的摘要</source>
        <translation>a digest in MANIFEST.MF</translation>
    </message>
    <message>
        <extracomment>string 20455</extracomment>
        <source>wheel 的 RECORD 中的哈希值</source>
        <translation>a hash in the wheel&apos;s RECORD</translation>
    </message>
    <message>
        <extracomment>string 20456</extracomment>
        <source>已签名的包</source>
        <translation>a signed package</translation>
    </message>
    <message>
        <extracomment>string 20457</extracomment>
        <source>加密的包</source>
        <translation>an encrypted package</translation>
    </message>
    <message>
        <extracomment>string 20458</extracomment>
        <source>深度压缩节省 %s 字节</source>
        <translation>deep work saved %s bytes</translation>
    </message>
    <message>
        <extracomment>string 20459</extracomment>
        <source>深度压缩</source>
        <translation>Deep</translation>
    </message>
    <message>
        <extracomment>string 20460</extracomment>
        <source>也压缩条目的内容本身 (内嵌的压缩包, gzip, PNG, JPEG), 按解码后的内容校验; 有签名或哈希值担保的条目保持原样</source>
        <translation>Also makes what the entries hold smaller (nested archives, gzip, PNG, JPEG), checked by their decoded content; entries a signature or hash vouches for stay as they are</translation>
    </message>
</context>
</TS>
