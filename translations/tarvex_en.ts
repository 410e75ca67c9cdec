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
        <translation>Tarvex</translation>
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
        <extracomment>string 20206</extracomment>
        <source>解压所需的内存大于整个内存预算 (MEMORY-BUDGET), 保持原样</source>
        <translation>Decoding it needs more memory than the whole memory budget (MEMORY-BUDGET); left as it is</translation>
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
    <message>
        <extracomment>string 20490</extracomment>
        <source>工作文件夹或其上层的文件夹 (或链接) 属于其他用户, 其他用户可以替换其中的临时文件夹, 不开始工作: </source>
        <translation>The work folder, a folder above it or a link on the way belongs to another user, who could swap the scratch folders in it; nothing done: </translation>
    </message>
    <message>
        <extracomment>string 20491</extracomment>
        <source>其他用户可以写入工作文件夹或其上层的文件夹 (且未设置粘滞位), 可以替换其中的临时文件夹, 不开始工作: </source>
        <translation>Other users may write in the work folder or a folder above it (and it is not sticky), so they could swap the scratch folders in it; nothing done: </translation>
    </message>
    <message>
        <extracomment>string 20601</extracomment>
        <source>%s 中的摘要</source>
        <translation>a digest in %s</translation>
    </message>
    <message>
        <extracomment>string 20602</extracomment>
        <source>签名文件 %s</source>
        <translation>the signature file %s</translation>
    </message>
    <message>
        <extracomment>string 20603</extracomment>
        <source>已签名的列表 %s</source>
        <translation>the signed list %s</translation>
    </message>
    <message>
        <extracomment>string 20604</extracomment>
        <source>查找摘要将超过 %s 字节的上限</source>
        <translation>the search for digests would pass its bound of %s bytes</translation>
    </message>
    <message>
        <extracomment>string 20605</extracomment>
        <source>无法在条目中查找摘要</source>
        <translation>the entries could not be searched for digests</translation>
    </message>
    <message>
        <extracomment>string 20461</extracomment>
        <source>不是 KEEP, FEW, CHOOSE 或 ALL, 使用 CHOOSE</source>
        <translation>not KEEP, FEW, CHOOSE or ALL; CHOOSE is used</translation>
    </message>
    <message>
        <extracomment>string 20462</extracomment>
        <source>缩减 PNG</source>
        <translation>Reduce PNG</translation>
    </message>
    <message>
        <extracomment>string 20463</extracomment>
        <source>PNG 图像在像素完全相同时改用更小的像素格式 (去掉全不透明的 alpha, 灰度, 调色板, 更低的位深), 每个数据块保持其含义</source>
        <translation>PNG images take a smaller pixel format where every pixel stays the same (an opaque alpha dropped, grey, a palette, a lower bit depth), every chunk saying the same</translation>
    </message>
    <message>
        <extracomment>string 20464</extracomment>
        <source>PNG 滤波: %s</source>
        <translation>PNG filters: %s</translation>
    </message>
    <message>
        <extracomment>string 20465</extracomment>
        <source>PNG 缩减: %s</source>
        <translation>PNG reduction: %s</translation>
    </message>
    <message>
        <extracomment>string 20500</extracomment>
        <source>用法: tarvex-cli [选项] [--] 压缩包.zip|文件夹...</source>
        <translation>Usage: tarvex-cli [options] [--] ARCHIVE.zip|FOLDER...</translation>
    </message>
    <message>
        <extracomment>string 20501</extracomment>
        <source>请运行 'tarvex-cli --help' 查看说明.</source>
        <translation>Try 'tarvex-cli --help'.</translation>
    </message>
    <message>
        <extracomment>string 20502</extracomment>
        <source>未知的选项: </source>
        <translation>unknown option: </translation>
    </message>
    <message>
        <extracomment>string 20503</extracomment>
        <source>选项 %s 需要一个值</source>
        <translation>option %s needs a value</translation>
    </message>
    <message>
        <extracomment>string 20504</extracomment>
        <source>--jobs 需要 1 到 %s 之间的整数, 而不是 '%s'</source>
        <translation>--jobs needs a number from 1 to %s, not '%s'</translation>
    </message>
    <message>
        <extracomment>string 20505</extracomment>
        <source>--fast 和 --max 不能同时使用</source>
        <translation>--fast and --max exclude each other</translation>
    </message>
    <message>
        <extracomment>string 20506</extracomment>
        <source>--output-dir 需要一个文件夹</source>
        <translation>--output-dir needs a folder</translation>
    </message>
    <message>
        <extracomment>string 20507</extracomment>
        <source>没有 %s 选项: 压缩包在原处被替换 (内容不变); 要保留原文件, 请用 -o DIR 把新压缩包写到别处</source>
        <translation>there is no %s option: archives are replaced where they are (what they hold unchanged); to keep the originals, write the new archives elsewhere with -o DIR</translation>
    </message>
    <message>
        <extracomment>string 20508</extracomment>
        <source>未知的选项: %s (长选项需要写全: %s)</source>
        <translation>unknown option: %s (long options are written whole: %s)</translation>
    </message>
    <message>
        <extracomment>string 20509</extracomment>
        <source>没有指定压缩包</source>
        <translation>no archive named</translation>
    </message>
    <message>
        <extracomment>string 20510</extracomment>
        <source>在不改变内容的前提下使 ZIP 压缩包变小.

每个压缩包被解开, 由内部压缩程序和 tarvex.ini 中的每个压缩程序重新
压缩, 然后用每个文件最小的压缩形式重建. 新压缩包经过检验后才替换原
文件. WORK-RECURSIVE 打开时搜索文件夹. gzip 和 PNG 文件 (扩展名在
ARCHIVE-TYPES 中) 的每个 Deflate 数据流由内部压缩程序重新压缩.

选项:
  -j, --jobs N          同时处理 N 个压缩包 (默认: 每个处理器一个)
      --files-from FILE 从 FILE 读取更多压缩包路径 (- 表示标准输入),
                        每行一个, 或以 NUL 字符分隔
  -n, --dry-run         生成并检验每个新压缩包, 报告能节约多少, 不替换
  -o, --output-dir DIR  把每个变小的压缩包写入 DIR, 原文件保持不变;
                        在指定文件夹中找到的文件在 DIR 中保持其相对
                        路径; DIR 中已有的名字不会被覆盖 (该压缩包失
                        败). 没有 --keep 或 -k: 要保留原文件请用 -o
  -r, --recursive       搜索指定的文件夹, 不论 WORK-RECURSIVE 的设置
      --keep-order      保持条目的顺序 (KEEP-ORDER = 1)
      --deep            也压缩条目的内容 (DEEP = 1): 内嵌的压缩包,
                        gzip, PNG, JPEG, 按解码后的内容校验; 有签名
                        或哈希值担保的条目保持原样
      --reduce          PNG 图像可换用更小的像素格式, 像素相同
                        (PNG-REDUCE = 1), 每个块所说的不变
      --fast            使用设置中的 FAST: 行 (约三分之一的时间, 略大)
      --max             使用设置中的 MAXIMUM: 行 (最小的压缩包, 从不更大,
                        约 2.6 倍的处理器时间)
      --json            每个压缩包在标准输出上输出一个 JSON 对象
      --config FILE     从 FILE 读取设置
      --work-dir DIR    把临时文件夹放在 DIR 中
  -q, --quiet           标准错误上不显示进度
  -v, --verbose         每个压缩包: 前后大小, 用时, 节约最多的候选
      --stats           最后列出每个候选节约的字节和用时
  -h, --help            显示本说明
  -V, --version         显示版本
长选项需要写全.

设置: 程序旁边有 tarvex.ini 时使用它 (便携), 否则使用
$XDG_CONFIG_HOME/tarvex/tarvex.ini, 首次启动时从打包的默认设置生成;
日志写入 $XDG_STATE_HOME/tarvex/, 临时文件夹在 $XDG_CACHE_HOME/tarvex/.
多个 tarvex-cli 和窗口可以同时运行; 每个压缩包同一时间只由其中一个处理.

标准输出: 每个压缩包一行 (状态, 节约的字节, 路径), 每个未处理的指定路径
一行, 最后是总计. Ctrl-C 在当前步骤完成后停止, 第二次 Ctrl-C 立即停止.
退出状态: 0 所有压缩包都成功, 1 有压缩包失败或指定的路径不存在或不能读取,
2 启动被拒绝或用法错误.
</source>
        <translation>Makes ZIP archives smaller without changing what they hold.

Each archive is unpacked, packed again by the built-in packers and by every
packer named in tarvex.ini, and rebuilt from the smallest stored form of each
file. The rebuilt archive is tested before it replaces the original. Folders
are searched when WORK-RECURSIVE is on. gzip and PNG files (with their endings
in ARCHIVE-TYPES) get each Deflate stream re-packed by the built-in packers.

Options:
  -j, --jobs N          process N archives at once (default: one per processor)
      --files-from FILE read more archive paths from FILE (- for standard input),
                        one per line or separated by NUL characters
  -n, --dry-run         build and test every new archive, report what would be
                        saved, replace nothing
  -o, --output-dir DIR  write each smaller archive into DIR and leave the
                        original as it is; files found in a folder named keep
                        their path below it; a name DIR holds already is not
                        overwritten (that archive fails). There is no --keep
                        or -k: -o keeps the originals
  -r, --recursive       search folders named, whatever WORK-RECURSIVE says
      --keep-order      keep the entries' order (KEEP-ORDER = 1)
      --deep            make what the entries hold smaller too (DEEP = 1):
                        nested archives, gzip, PNG, JPEG, each checked by its
                        decoded content; entries a signature or hash list
                        vouches for stay as they are
      --reduce          let PNG images take a smaller pixel format showing the
                        same pixels (PNG-REDUCE = 1), every chunk saying the same
      --fast            the settings' FAST: lines over the settings (about a
                        third of the time, a little larger)
      --max             the settings' MAXIMUM: lines over the settings (the
                        smallest archives, never larger, about 2.6 times the
                        processor time)
      --json            one JSON object per archive on standard output
      --config FILE     read the settings from FILE
      --work-dir DIR    keep the scratch folders in DIR
  -q, --quiet           no progress on standard error
  -v, --verbose         per archive: sizes before and after, the time, the
                        candidate that saved most
      --stats           end with what each candidate won and the time it took
  -h, --help            show this text
  -V, --version         show the version
Long options are written whole.

Settings: tarvex.ini beside the program when it is there (portable), otherwise
$XDG_CONFIG_HOME/tarvex/tarvex.ini, made on the first start from the packaged
default; the log goes to $XDG_STATE_HOME/tarvex/, the scratch folders to
$XDG_CACHE_HOME/tarvex/. Several tarvex-cli, and a window, run side by side; each
archive is worked on by one of them at a time.

Standard output: one line per archive (status, saved bytes, path), and one per
path named that is not processed, then the total. Ctrl-C stops after the
current step, a second Ctrl-C at once.
Exit status: 0 all archives went well, 1 an archive failed or a path named is
missing or cannot be read, 2 start-up refused or a usage error.
</translation>
    </message>
    <message>
        <extracomment>string 20511</extracomment>
        <source>%s 字节 -&gt; %s 字节, %s 秒, 节约最多: %s</source>
        <translation>%s bytes -&gt; %s bytes in %s s, most saved by %s</translation>
    </message>
    <message>
        <extracomment>string 20512</extracomment>
        <source>%s 字节, %s 秒, 没有变小</source>
        <translation>%s bytes in %s s, no smaller</translation>
    </message>
    <message>
        <extracomment>string 20520</extracomment>
        <source>没有 ZIP 结尾记录 (end of central directory record): 不是 ZIP 压缩包, 或文件被截断</source>
        <translation>No end of central directory record: not a ZIP archive, or one cut short</translation>
    </message>
    <message>
        <extracomment>string 20521</extracomment>
        <source>分卷或跨盘的压缩包, 不处理</source>
        <translation>A split or spanned archive; not processed</translation>
    </message>
    <message>
        <extracomment>string 20522</extracomment>
        <source>中央目录与自身或文件大小矛盾 (损坏或被截断)</source>
        <translation>The central directory contradicts itself or the file's size (damaged or cut short)</translation>
    </message>
    <message>
        <extracomment>string 20523</extracomment>
        <source>不能打开: %s</source>
        <translation>Cannot be opened: %s</translation>
    </message>
    <message>
        <extracomment>string 20524</extracomment>
        <source>条目的本地头缺失或与中央目录不符: </source>
        <translation>An entry's local header is missing or disagrees with the central directory: </translation>
    </message>
    <message>
        <extracomment>string 20525</extracomment>
        <source>两个条目共用同一段数据 (条目重叠): </source>
        <translation>Two entries share bytes (overlapping entries): </translation>
    </message>
    <message>
        <extracomment>string 20526</extracomment>
        <source>符号链接条目, 不解压: </source>
        <translation>A symbolic link entry, which is not unpacked: </translation>
    </message>
    <message>
        <extracomment>string 20527</extracomment>
        <source>条目名为绝对路径: </source>
        <translation>An absolute entry name: </translation>
    </message>
    <message>
        <extracomment>string 20528</extracomment>
        <source>条目名带有盘符: </source>
        <translation>An entry name with a drive letter: </translation>
    </message>
    <message>
        <extracomment>string 20529</extracomment>
        <source>条目名含有 '..', 会指向文件夹之外: </source>
        <translation>An entry name with '..', leading out of the folder: </translation>
    </message>
    <message>
        <extracomment>string 20530</extracomment>
        <source>条目名含有 NUL 字符: </source>
        <translation>An entry name with a NUL character: </translation>
    </message>
    <message>
        <extracomment>string 20531</extracomment>
        <source>条目名为空, 不指向任何文件: </source>
        <translation>An entry name that names nothing: </translation>
    </message>
    <message>
        <extracomment>string 20532</extracomment>
        <source>加密的条目: </source>
        <translation>An encrypted entry: </translation>
    </message>
    <message>
        <extracomment>string 20533</extracomment>
        <source>条目使用 %s 压缩方式 (只能处理存储和 Deflate): </source>
        <translation>An entry packed with %s (only stored and Deflate entries are taken): </translation>
    </message>
    <message>
        <extracomment>string 20534</extracomment>
        <source>条目数据提前结束 (文件被截断): </source>
        <translation>An entry's data ends early (the file is cut short): </translation>
    </message>
    <message>
        <extracomment>string 20535</extracomment>
        <source>条目数据无法解压: </source>
        <translation>An entry's data does not decode: </translation>
    </message>
    <message>
        <extracomment>string 20536</extracomment>
        <source>条目的 CRC-32 与内容不符: </source>
        <translation>An entry's CRC-32 does not match its content: </translation>
    </message>
    <message>
        <extracomment>string 20537</extracomment>
        <source>不能写入解压的文件 (%s): </source>
        <translation>Cannot write an unpacked file (%s): </translation>
    </message>
    <message>
        <extracomment>string 20538</extracomment>
        <source>压缩方式 %s</source>
        <translation>method %s</translation>
    </message>
    <message>
        <extracomment>string 20539</extracomment>
        <source>指向不存在的文件的符号链接</source>
        <translation>A symbolic link to a file that does not exist</translation>
    </message>
    <message>
        <extracomment>string 20540</extracomment>
        <source>符号链接 (在文件夹中找到的链接不被跟随)</source>
        <translation>A symbolic link (links found in folders are not followed)</translation>
    </message>
    <message>
        <extracomment>string 20541</extracomment>
        <source>是文件夹, 不是文件</source>
        <translation>A folder, not a file</translation>
    </message>
    <message>
        <extracomment>string 20542</extracomment>
        <source>不是普通文件 (设备, FIFO 或套接字)</source>
        <translation>Not a regular file (a device, FIFO or socket)</translation>
    </message>
    <message>
        <extracomment>string 20543</extracomment>
        <source>文件夹中没有 ARCHIVE-TYPES 类型的文件</source>
        <translation>The folder holds no file of the ARCHIVE-TYPES</translation>
    </message>
    <message>
        <extracomment>string 20544</extracomment>
        <source>未开始: 运行已被停止</source>
        <translation>Not started: the run was stopped</translation>
    </message>
    <message>
        <extracomment>string 20546</extracomment>
        <source>没有 [TARVEX] 段</source>
        <translation>no [TARVEX] section</translation>
    </message>
    <message>
        <extracomment>string 20547</extracomment>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <extracomment>string 20548</extracomment>
        <source>压缩程序的 EXE 或 CMD 为空, 或命令中没有 %1 和 %2: </source>
        <translation>a packer's EXE or CMD is empty, or its command lacks %1 and %2: </translation>
    </message>
    <message>
        <extracomment>string 20549</extracomment>
        <source>tarvex: 没有图形显示 (DISPLAY 和 WAYLAND_DISPLAY 都未设置); 在终端中请使用 tarvex-cli</source>
        <translation>tarvex: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); in a terminal, use tarvex-cli</translation>
    </message>
    <message>
        <extracomment>string 20550</extracomment>
        <source>版本 </source>
        <translation>Version </translation>
    </message>
    <message>
        <extracomment>string 20551</extracomment>
        <source>它改动了交给它的解压文件 (例如换成了链接)</source>
        <translation>it changed the unpacked files it was given (one swapped for a link, say)</translation>
    </message>
    <message>
        <extracomment>string 20552</extracomment>
        <source>用法: tarvex [压缩包.zip|文件夹...]
打开 Tarvex 窗口并立即处理指定的压缩包和文件夹; 更多的压缩包可以拖到窗口上,
或用 添加... (Ctrl+O) 加入. tarvex-cli 在终端中做同样的事.
</source>
        <translation>Usage: tarvex [ARCHIVE.zip|FOLDER...]
Opens the Tarvex window and starts at once on the archives and folders
named; more can be dropped onto the window or added with Add... (Ctrl+O).
tarvex-cli does the same in a terminal.
</translation>
    </message>
</context>
</TS>
